#include "store/store_url.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace burnix {
namespace {

constexpr std::string_view kMask = "***";

// Where a password sits in the URL, and what it says once decoded.
struct Secret {
    size_t begin = 0, end = 0;
    std::string decoded;
};

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoded; a '%' not followed by two hex digits stays as it is.
std::string percentDecoded(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The client's keywords are case-sensitive; any case is masked here all the same.
bool isPasswordKey(std::string_view key)
{
    std::string lower(key);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "password" || lower == "sslpassword";
}

// The position after "scheme://", npos when the text does not start with one.
size_t afterScheme(const std::string& url)
{
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return std::string::npos;
    size_t i = 1;
    while (i < url.size() &&
           (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' || url[i] == '.'))
        ++i;
    return url.compare(i, 3, "://") == 0 ? i + 3 : std::string::npos;
}

void uriSecrets(const std::string& url, size_t start, std::vector<Secret>& secrets)
{
    const size_t query = std::min(url.find('?', start), url.size());
    // The user info ends at the last '@' before the path. A password with a '/' of its own puts its
    // '@' past the first '/': without an '@' before it, the last one before the query is taken.
    const size_t path = std::min(url.find('/', start), query);
    size_t at = std::string::npos;
    for (size_t i = start; i < path; ++i)
        if (url[i] == '@') at = i;
    if (at == std::string::npos)
        for (size_t i = path; i < query; ++i)
            if (url[i] == '@') at = i;
    if (at != std::string::npos) {
        const size_t colon = url.find(':', start);
        if (colon < at)
            secrets.push_back({colon + 1, at, percentDecoded(std::string_view(url).substr(colon + 1, at - colon - 1))});
    }
    // Query parameters: name=value&name=value, both percent-encoded.
    for (size_t from = query + 1; from <= url.size();) {
        const size_t end = std::min(url.find('&', from), url.size());
        const size_t equals = url.find('=', from);
        if (equals < end && isPasswordKey(percentDecoded(std::string_view(url).substr(from, equals - from))))
            secrets.push_back(
                {equals + 1, end, percentDecoded(std::string_view(url).substr(equals + 1, end - equals - 1))});
        from = end + 1;
    }
}

// key = value pairs apart by white space; a value in single quotes may hold spaces, and a backslash
// takes the next character as it is, in quotes or not.
void keyValueSecrets(const std::string& text, std::vector<Secret>& secrets)
{
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        while (i < n && isSpace(text[i])) ++i;
        if (i == n) break;
        const size_t keyBegin = i;
        while (i < n && text[i] != '=' && !isSpace(text[i])) ++i;
        const std::string_view key = std::string_view(text).substr(keyBegin, i - keyBegin);
        size_t equals = i;
        while (equals < n && isSpace(text[equals])) ++equals;
        if (equals == n || text[equals] != '=') continue;  // a word without a value
        i = equals + 1;
        while (i < n && isSpace(text[i])) ++i;
        const size_t valueBegin = i;
        std::string value;
        const bool quoted = i < n && text[i] == '\'';
        if (quoted) ++i;
        while (i < n) {
            if (text[i] == '\\') {
                if (++i < n) value += text[i++];
            } else if (quoted ? text[i] == '\'' : isSpace(text[i])) {
                if (quoted) ++i;
                break;
            } else {
                value += text[i++];
            }
        }
        if (isPasswordKey(key)) secrets.push_back({valueBegin, i, value});
    }
}

std::vector<Secret> secretsOf(const std::string& url)
{
    std::vector<Secret> secrets;
    if (const size_t start = afterScheme(url); start != std::string::npos)
        uriSecrets(url, start, secrets);
    else
        keyValueSecrets(url, secrets);
    return secrets;
}

}  // namespace

std::string withoutPassword(const std::string& url)
{
    std::string out;
    size_t from = 0;
    for (const Secret& secret : secretsOf(url)) {  // in order, none inside another
        out.append(url, from, secret.begin - from);
        out += kMask;
        from = secret.end;
    }
    return out.append(url, from);
}

std::string withoutPasswordIn(const std::string& text, const std::string& url)
{
    std::vector<std::string> words;
    for (const Secret& secret : secretsOf(url)) {
        words.push_back(url.substr(secret.begin, secret.end - secret.begin));
        words.push_back(secret.decoded);
    }
    // The longest first, so that a password that holds another is masked whole.
    std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::string out = text;
    for (const std::string& word : words) {
        if (word.empty()) continue;
        for (size_t at = out.find(word); at != std::string::npos; at = out.find(word, at + kMask.size()))
            out.replace(at, word.size(), kMask);
    }
    return out;
}

}  // namespace burnix
