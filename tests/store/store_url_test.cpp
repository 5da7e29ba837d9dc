// A store URL as messages show it: every password the database client would take from it masked,
// checked against the client's own reading of the URL.
#include "store/store_url.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <map>
#include <optional>

namespace burnix {
namespace {

// The options the client reads from a URL or connection string; nothing when it refuses the text.
std::optional<std::map<std::string, std::string>> clientOptions(const std::string& url)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    if (!options) {
        PQfreemem(error);
        return std::nullopt;
    }
    std::map<std::string, std::string> found;
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        if (option->val) found[option->keyword] = option->val;
    PQconninfoFree(options);
    return found;
}

TEST(StoreUrl, EveryPasswordTheClientTakesIsMasked)
{
    // Every password here holds "cret"; `same`: the client reads the masked URL as it reads the
    // original, but for "***" as the password.
    const struct {
        const char* url;
        const char* shown;
        bool same;
    } cases[] = {
        {"postgresql://user:secret@host/db", "postgresql://user:***@host/db", true},
        {"postgres://user:s%40cr%2Fcret@host:5432/db", "postgres://user:***@host:5432/db", true},
        {"postgresql://user:secret@[::1]:5432,db2:5433/line?sslmode=disable",
         "postgresql://user:***@[::1]:5432,db2:5433/line?sslmode=disable", true},
        {"postgresql://user:@host/db", "postgresql://user:***@host/db", false},
        {"postgresql://host/db?password=secret", "postgresql://host/db?password=***", true},
        {"postgresql://host/db?user=u&password=se%20cret&connect_timeout=3",
         "postgresql://host/db?user=u&password=***&connect_timeout=3", true},
        {"postgresql://host/db?pass%77ord=secret", "postgresql://host/db?pass%77ord=***", true},
        {"postgresql://host/db?sslpassword=keycret", "postgresql://host/db?sslpassword=***", true},
        {"postgresql://u:secret@host/db?password=cretin", "postgresql://u:***@host/db?password=***", true},
        {"host=db password=secret dbname=line", "host=db password=*** dbname=line", true},
        {"host=db password = 'se \\' cret' dbname=line", "host=db password = *** dbname=line", true},
        {"password=se\\ cret host=db", "password=*** host=db", true},
        {"host=db sslpassword='' password=''", "host=db sslpassword=*** password=***", true},
        {"host=db  password='se cret", "host=db  password=***", false},  // unterminated: the rest
        // Forms the client reads otherwise (or not at all): masked beyond the password, never less.
        {"postgresql://u:p@ss@host/db", "postgresql://u:***@host/db", false},
        {"postgresql://u:se/cret@host/db", "postgresql://u:***@host/db", false},
        {"postgresql://u:se%zzcret@host/db", "postgresql://u:***@host/db", false},
        {"host=db PASSWORD=secret", "host=db PASSWORD=***", false},
        // No password.
        {"postgresql://line@db/production", "postgresql://line@db/production", true},
        {"postgresql://db:5432/production?user=line", "postgresql://db:5432/production?user=line", true},
        {"host=db user=line dbname=production", "host=db user=line dbname=production", true},
        {"sqlite:line.db", "sqlite:line.db", false},
        {"sqlite:///var/lib/burnix/line.db", "sqlite:///var/lib/burnix/line.db", false},
        {"jsonl:/data/a=b password.jsonl", "jsonl:/data/a=b password.jsonl", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        const std::string shown = withoutPassword(c.url);
        EXPECT_EQ(shown, c.shown) << c.url;
        EXPECT_EQ(shown.find("cret"), std::string::npos) << c.url;
        if (!c.same) continue;
        auto original = clientOptions(c.url), masked = clientOptions(shown);
        ASSERT_TRUE(original && masked) << c.url;
        for (const char* key : {"password", "sslpassword"})
            if (original->count(key)) {
                EXPECT_EQ((*masked)[key], "***") << c.url;
                original->erase(key);
                masked->erase(key);
            }
        EXPECT_EQ(*original, *masked) << c.url;
    }
}

TEST(StoreUrl, AMessageThatQuotesThePasswordIsMasked)
{
    const struct {
        const char* url;
        const char* message;
        const char* shown;
    } cases[] = {
        // The client quotes a token it cannot decode as it was written.
        {"postgresql://u:se%zzcret@host/db", "invalid percent-encoded token: \"se%zzcret\"",
         "invalid percent-encoded token: \"***\""},
        {"postgresql://host/db?password=a%41cret", "cannot use a%41cret or aAcret", "cannot use *** or ***"},
        {"host=db password='my \\'cret'", "no 'my \\'cret' nor my 'cret", "no *** nor ***"},
        {"postgresql://line@db/production", "cannot connect to postgresql://line@db/production",
         "cannot connect to postgresql://line@db/production"},
    };
    for (const auto& c : cases) EXPECT_EQ(withoutPasswordIn(c.message, c.url), c.shown) << c.url;
}

}  // namespace
}  // namespace burnix
