#pragma once
// lab init: the lab's schema made in the database named, or brought to this program's version,
// owned by the role that runs it; and the roles systemcal_station (INSERT and SELECT) and
// systemcal_reader (SELECT), NOLOGIN, for a lab to grant to its logins. lab assign: a station
// handed to another login by the lab's owner.

#include <string>
#include <vector>

namespace lab {

struct InitOutcome {
  int before = 0;  ///< the version found; 0 for none
  int after = 0;
  std::string labId;              ///< the lab's own id, which the stations' marks name
  std::vector<std::string> made;  ///< what this init made, each in a few words
  // Stations that no login holds yet (those of a lab made before stations were bound), each
  // "ID (NAME)": each is bound to the login of its next sync, unless the owner assigns it first.
  std::vector<std::string> unbound;
};

// In one transaction, one init at a time. LabError, in one line and with nothing made, when the
// lab cannot be reached, when its schema is newer than this program's, when a schema systemcal
// that init did not make is there, when the login is a member of systemcal_station or
// systemcal_reader without being a superuser (the tables would be a station's own), or when it
// may not make or change what is needed (the schema, or the roles).
InitOutcome Init(const std::string& connection);

struct Assignment {
  std::string stationId;  ///< the station's full id
  std::string before;     ///< the login that held it; empty for none
};

// Gives the station whose id is `station` (or starts with it, where one station's does) to
// `login`, recorded in the lab's append-only assignments. LabError for no such station, a prefix
// two share, a login the cluster does not know, or a login that may not assign (only the lab's
// owner and superusers may).
Assignment Assign(const std::string& connection, const std::string& station,
                  const std::string& login);

}  // namespace lab
