#pragma once
// lab init: the lab's schema made in the database named, or brought to this program's version,
// owned by the role that runs it; and the roles systemcal_station (INSERT and SELECT) and
// systemcal_reader (SELECT), NOLOGIN, for a lab to grant to its logins.

#include <string>

namespace lab {

struct InitOutcome {
  int before = 0;  ///< the version found; 0 for none
  int after = 0;
};

// In one transaction, one init at a time. LabError when the lab cannot be reached, when its
// schema is newer than this program's, when a schema systemcal that init did not make is
// there, or when the role may not create what is missing (tables, or the roles).
InitOutcome Init(const std::string& connection);

}  // namespace lab
