#pragma once
// The lab's connection string: libpq's key=value pairs or a postgresql:// URI, read by libpq
// itself (PQconninfoParse) without connecting. A string that holds a password is refused: the
// station's setting is stored in the history and shown by `systemcal-history lab`, so a
// password belongs in ~/.pgpass, or is replaced by a client certificate, peer or GSSAPI login.
// libpq's own environment and files (PGPASSWORD, PGSERVICE, ~/.pgpass, pg_service.conf) are
// used as libpq uses them.

#include <optional>
#include <string>

namespace lab {

// Raises LabError for a string that libpq cannot read, or that holds a password (password=,
// sslpassword=, or a URI's user:password@), saying what to do instead. The message never
// repeats the string, nor any part of it that libpq did not recognise as a key word.
void CheckConnectionString(const std::string& connection);

// libpq's variables that say where and how a connection goes, where the string does not.
struct LibpqEnvironment {
  std::optional<std::string> host;      ///< PGHOST
  std::optional<std::string> hostaddr;  ///< PGHOSTADDR
  std::optional<std::string> sslmode;   ///< PGSSLMODE
};
LibpqEnvironment CurrentLibpqEnvironment();

// The TLS a lab's connection gets. A lab reached beyond this machine (any host of the string's
// host or hostaddr lists, or of PGHOST and PGHOSTADDR, that is no Unix socket, localhost or
// loopback address) without an sslmode of the string's or PGSSLMODE's gets verify-full, where
// libpq's own default would take any certificate, or none; an explicit weaker one is kept,
// with a warning. A string that names a service is left to the service's file.
struct SslChoice {
  std::string add;      ///< the sslmode to add to the string's settings; empty for none
  std::string warning;  ///< one line why the mode given is weak; empty for none
};
SslChoice ChooseSsl(const std::string& connection, const LibpqEnvironment& environment);

}  // namespace lab
