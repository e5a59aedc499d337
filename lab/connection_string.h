#pragma once
// The lab's connection string: libpq's key=value pairs or a postgresql:// URI, read by libpq
// itself (PQconninfoParse) without connecting. A string that holds a password is refused: the
// station's setting is stored in the history and shown by `systemcal-history lab`, so a
// password belongs in ~/.pgpass, or is replaced by a client certificate, peer or GSSAPI login.
// libpq's own environment and files (PGPASSWORD, PGSERVICE, ~/.pgpass, pg_service.conf) are
// used as libpq uses them.

#include <string>

namespace lab {

// Raises LabError for a string that libpq cannot read, or that holds a password (password=,
// sslpassword=, or a URI's user:password@), saying what to do instead. The message never
// repeats the string, nor any part of it that libpq did not recognise as a key word.
void CheckConnectionString(const std::string& connection);

}  // namespace lab
