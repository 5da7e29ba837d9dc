#pragma once
// A PostgreSQL server of its own for a test or a benchmark: a fresh cluster in a temporary folder,
// on a free local port, started from the Debian packages' initdb and postgres. The server refuses to
// run as root, so a root process runs it as the user nobody. It stops, and its folder goes, when the
// object goes; if this process dies first, the kernel stops the server with it.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace burnix::testing {

class PostgresServer {
public:
    // `durable`: every commit reaches the disk (a benchmark wants that; a test need not wait for it).
    explicit PostgresServer(bool durable = false);  // throws std::runtime_error saying why
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Makes an empty database and returns its postgresql:// URL.
    std::string createDatabase(const std::string& name);
    std::string url(const std::string& database) const;
    // Stops the server (as a fast shutdown: connections are dropped) and starts it again on the same
    // port, for tests of a store that goes away.
    void stop();
    void start();
    // The postmaster's process id (its backends are its children), -1 while stopped.
    pid_t pid() const { return server_; }

private:
    void spawn(const std::vector<std::string>& arguments, bool server);
    std::string log() const;

    std::string bin_;
    std::string dir_;
    uint16_t port_ = 0;
    bool durable_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    pid_t server_ = -1;
};

// A server that stops answering, as a frozen machine or a dead network does: the server and every
// backend stopped (SIGSTOP) for as long as the object lives, then let go on.
class FrozenServer {
public:
    explicit FrozenServer(pid_t postmaster);
    ~FrozenServer();
    FrozenServer(const FrozenServer&) = delete;
    FrozenServer& operator=(const FrozenServer&) = delete;

private:
    std::vector<pid_t> processes_;
};

}  // namespace burnix::testing
