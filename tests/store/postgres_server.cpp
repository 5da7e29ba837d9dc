/*
 * Runs a throwaway PostgreSQL cluster for tests. The constructor finds the newest installed server
 * programs, makes a private folder (handed to the user nobody when running as root), runs initdb
 * there, picks a free loopback port and starts the server. spawn forks every program, changes user
 * in the child and sends its output to server.log in the folder. start polls until the server
 * answers and stop interrupts and reaps it, so a test can call stop and start in turn to take the
 * server away mid-run. FrozenServer suspends the postmaster and its children and resumes them when
 * destroyed.
 */
#include "postgres_server.h"

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace burnix::testing {
namespace {

// The newest installed server's programs (/usr/lib/postgresql/15/bin).
std::string serverPrograms()
{
    // Each folder is paired with its name read as a number, so max_element picks the highest
    // version; a name that is not a number counts as 0.
    std::vector<std::pair<int, std::string>> found;
    std::error_code error;
    // With the error code, a missing folder gives an empty loop and the clear message below
    // instead of an exception.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        const fs::path bin = entry.path() / "bin";
        if (fs::exists(bin / "initdb") && fs::exists(bin / "postgres"))
            found.emplace_back(std::atoi(entry.path().filename().c_str()), bin.string());
    }
    if (found.empty())
        throw std::runtime_error("no PostgreSQL server under /usr/lib/postgresql (scripts/deps installs it)");
    return std::max_element(found.begin(), found.end())->second;
}

uint16_t freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind lets the kernel choose one, which getsockname then reads
    // back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free local port");
    ::close(s);
    return ntohs(address.sin_port);
}

}  // namespace

PostgresServer::PostgresServer(bool durable) : bin_(serverPrograms()), durable_(durable)
{
    // A root process hands the cluster to nobody, in a folder nobody can reach.
    const bool root = ::geteuid() == 0;
    const fs::path base = root ? fs::path("/tmp") : fs::temp_directory_path();
    std::string pattern = (base / "burnix-pg-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder under " + base.string());
    dir_ = pattern;
    if (root) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) throw std::runtime_error("running as root and there is no user nobody to run PostgreSQL");
        uid_ = nobody->pw_uid;
        gid_ = nobody->pw_gid;
        if (::chown(dir_.c_str(), uid_, gid_) != 0) throw std::runtime_error("cannot hand " + dir_ + " to nobody");
    }
    // Creates the superuser burnix with trust login, so the URLs from url need no password; spawn
    // waits for it and throws on failure.
    spawn({bin_ + "/initdb", "-D", dir_ + "/data", "-U", "burnix", "-A", "trust", "-E", "UTF8", "--no-locale", "-N"},
          false);
    port_ = freePort();
    start();
}

PostgresServer::~PostgresServer()
{
    stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

void PostgresServer::spawn(const std::vector<std::string>& arguments, bool server)
{
    std::vector<char*> argv;
    // execv wants char*; the pointers stay valid because arguments outlives the exec.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string logFile = dir_ + "/server.log";
    // Taken before fork so the child can tell whether its parent was gone before the death signal
    // was set.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("cannot start " + arguments[0]);
    if (child == 0) {
        // setgroups and setgid must come before setuid, which gives up the right to change them;
        // uid_ stays 0 when not running as root, and then nothing changes.
        if (uid_ != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0)) ::_exit(126);
        // After the change of user, which clears it: the server dies with this process.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Had the parent died before prctl, no signal would come, so the child quits instead of
        // outliving it.
        if (::getppid() != parent) ::_exit(1);
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // A server is left running and its pid kept for stop; any other program is waited for.
    if (server) {
        server_ = child;
        return;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(arguments[0] + " failed:\n" + log());
}

void PostgresServer::start()
{
    // The socket folder is the private folder, and fsync follows durable_: off makes tests faster
    // at the cost of crash safety.
    spawn({bin_ + "/postgres", "-D", dir_ + "/data", "-p", std::to_string(port_), "-k", dir_, "-c",
           "listen_addresses=127.0.0.1", "-c", std::string("fsync=") + (durable_ ? "on" : "off"), "-c",
           "shared_buffers=16MB", "-c", "max_connections=60", "-c", "log_min_messages=warning"},
          true);
    const std::string ping = url("postgres");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PQping(ping.c_str()) != PQPING_OK) {
        int status = 0;
        // A server that exited while being pinged is reaped, and its log goes into the error;
        // otherwise it polls every 50 ms for up to 60 s.
        if (::waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            throw std::runtime_error("PostgreSQL did not start:\n" + log());
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("PostgreSQL did not answer:\n" + log());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void PostgresServer::stop()
{
    // A negative pid means no server, so a second stop, or the destructor after a stop, does
    // nothing.
    if (server_ < 0) return;
    ::kill(server_, SIGINT);
    ::waitpid(server_, nullptr, 0);
    server_ = -1;
}

std::string PostgresServer::url(const std::string& database) const
{
    return "postgresql://burnix@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PostgresServer::createDatabase(const std::string& name)
{
    PGconn* connection = PQconnectdb(url("postgres").c_str());
    PGresult* result = PQexec(connection, ("CREATE DATABASE \"" + name + "\"").c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    // Read before PQfinish, which frees the connection and its message.
    const std::string why = PQerrorMessage(connection);
    PQclear(result);
    PQfinish(connection);
    if (!ok) throw std::runtime_error("cannot create database " + name + ": " + why);
    return url(name);
}

std::string PostgresServer::log() const
{
    std::ifstream in(dir_ + "/server.log");
    return {std::istreambuf_iterator<char>(in), {}};
}

FrozenServer::FrozenServer(pid_t postmaster) : processes_{postmaster}
{
    ::kill(postmaster, SIGSTOP);  // first, so that it starts no new backend
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        // Only folders named by digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The command name in parentheses may hold spaces or brackets, so the state and parent pid
        // are read after the last ')'.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        // Only direct children of the postmaster are stopped and remembered.
        if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == postmaster) {
            const pid_t pid = static_cast<pid_t>(std::stol(name));
            ::kill(pid, SIGSTOP);
            processes_.push_back(pid);
        }
    }
}

FrozenServer::~FrozenServer()
{
    // Resumes every stopped process, the postmaster included.
    for (pid_t pid : processes_) ::kill(pid, SIGCONT);
}

}  // namespace burnix::testing
