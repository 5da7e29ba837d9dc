#pragma once
// A store's URL as messages, pages and logs show it: never with a password. The database client takes
// a password from several places of a URL or connection string; every one of them is masked.
#include <string>

namespace burnix {

// The URL with every password in it replaced by "***":
//   postgresql://user:***@host/db                    the user info of a URI
//   postgresql://host/db?password=***                a password or sslpassword query parameter (its
//                                                    name percent-encoded or not)
//   host=db password=*** dbname=line                 a password or sslpassword key of a key/value
//                                                    connection string (quoted, escaped or not)
// Anything else comes back as it is. When in doubt, more than the password is masked, never less.
std::string withoutPassword(const std::string& url);

// `text` (a message that may quote the URL, as the database client's parse errors do) with every
// password of `url`, as written in the URL and decoded, replaced by "***".
std::string withoutPasswordIn(const std::string& text, const std::string& url);

}  // namespace burnix
