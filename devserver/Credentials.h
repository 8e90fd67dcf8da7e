#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarvish::devserver {

// Who may log in: the password of the default user (--requirepass) and the users of a users
// file (--users-file), each a name and a password. With neither, nobody needs to log in.
class Credentials {
 public:
  Credentials() = default;
  explicit Credentials(std::string requirePass) : requirePass_(std::move(requirePass)) {}

  // The default user's password and, with a path that is not empty, the users of that file:
  // one "name password" a line (blanks or tabs between them; empty lines and lines starting
  // with '#' are skipped). The file must be a regular file of the server's own user that no
  // one else may read or write (mode 0600 or stricter). Throws std::runtime_error saying what
  // is wrong (naming the file and the line, never showing a password).
  static Credentials Load(std::string requirePass, const std::string& usersFile);

  // True when a connection must log in before anything but AUTH and QUIT.
  bool Required() const noexcept { return !requirePass_.empty() || !users_.empty(); }
  bool HasDefaultPassword() const noexcept { return !requirePass_.empty(); }

  // True when the password is the default user's (AUTH password), or, with a user, that
  // user's (AUTH user password; "default" is the default user).
  bool Accepts(std::string_view password) const;
  bool Accepts(std::string_view user, std::string_view password) const;

 private:
  std::string requirePass_;
  std::map<std::string, std::string, std::less<>> users_;
};

}  // namespace tarvish::devserver
