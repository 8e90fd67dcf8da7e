#pragma once

#include <ostream>

#include <tarvish/ConnectionSettings.h>

namespace tarvish {

// Shows connection settings field by field in a failed expectation (found by GoogleTest through
// the settings' namespace), instead of their bytes.
inline void PrintTo(const ConnectionSettings& s, std::ostream* os) {
  *os << "{host \"" << s.host << "\" port " << s.port << " unixPath \"" << s.unixPath
      << "\" user \"" << s.user << "\" password \"" << s.password << "\" database " << s.database
      << " clientName \"" << s.clientName << "\" connect " << s.connectTimeout.count()
      << " ms command " << s.commandTimeout.count() << " ms keepalive " << s.keepalive.idle.count()
      << "/" << s.keepalive.interval.count() << "/" << s.keepalive.count << "}";
}

}  // namespace tarvish
