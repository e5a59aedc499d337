/*
 * Sets up or upgrades the lab's schema and hands stations to logins, each inside one transaction.
 * Init takes the init lock and vets the login through CheckLogin. It then finds the schema's
 * version, runs every version script above it and reapplies roles and grants, before reading back
 * the lab's id and its unbound stations. Assign checks the schema version, resolves a station by
 * an id prefix and records its new holder. Only insufficient-privilege statement errors are
 * rewritten into a LabError with a hint; every other StatementError passes on unchanged.
 */
#include "lab/lab_init.h"

#include "lab/lab_schema.h"
#include "lab/lab_version.h"
#include "lab/session.h"

namespace lab {
namespace {

using namespace detail;

// What the login running init may do; LabError, naming what it lacks, where it may not.
// Checked before anything is made, so that PostgreSQL's own warnings (a GRANT by a login
// without the right prints one for each table) never reach the user.
struct Login {
  // True when the two roles are not both in the cluster yet, so that Init reports having made
  // them.
  bool creatingRoles = false;
};

// Reads the single row of kInitLogin: superuser, CREATEROLE, membership of a station or reader
// role, CREATE on the database, the schema's owner (null when there is no schema), whether the
// login acts as that owner, how many of the two roles exist, and the login's name.
Login CheckLogin(Session& session) {
  const Result r = session.Exec(sql::kInitLogin);
  if (r.Rows() != 1) throw LabError("lab init cannot tell which login it runs as");
  const bool super = r.Boolean(0, 0), createRole = r.Boolean(0, 1), member = r.Boolean(0, 2);
  const bool createInDatabase = r.Boolean(0, 3), schemaThere = !r.Null(0, 4);
  const bool actsAsOwner = r.Boolean(0, 5);
  // A cluster holding only one of the two roles counts as having none, so the roles are still
  // reported as made.
  const bool rolesThere = r.Integer(0, 6) == 2;
  const std::string login(r.Text(0, 7)), owner = schemaThere ? std::string(r.Text(0, 4)) : "";
  // A superuser passes every check, membership included; for anyone else, membership is refused
  // first, before ownership or rights are looked at.
  if (super) return {!rolesThere};
  if (member)
    throw LabError("lab init refuses the login " + login +
                   ": it is a member of systemcal_station or systemcal_reader (directly or "
                   "through another role), and the lab's tables would be its own, their "
                   "triggers its to disable; run it as a login that is neither, the lab's owner");
  if (schemaThere && !actsAsOwner)
    throw LabError("the login " + login + " may not change the lab's schema, which " + owner +
                   " owns: run lab init as " + owner + " or as a superuser");
  if (!schemaThere && !createInDatabase)
    throw LabError("the login " + login +
                   " may not create a schema in this database: run lab init as the database's "
                   "owner, a superuser, or a login granted CREATE on the database");
  if (!rolesThere && !createRole)
    throw LabError("the login " + login +
                   " may not create the roles systemcal_station and systemcal_reader: the "
                   "first lab init of a cluster needs a superuser or a login with CREATEROLE");
  return {!rolesThere};
}

}  // namespace

InitOutcome Init(const std::string& connection) {
  Session session(connection);
  InitOutcome outcome;
  try {
    Transaction transaction(session);
    // Taken first, before anything is read, so that two inits run one at a time.
    session.Exec(sql::kInitLock);
    const Login login = CheckLogin(session);
    // With a version table, before is its recorded version; with none, a schema holding any object
    // is not the lab's and is refused, and an empty or absent one leaves before at 0.
    if (session.Exec(sql::kVersionTableExists).Boolean(0, 0)) {
      outcome.before = static_cast<int>(session.Exec(sql::kSchemaVersion).Integer(0, 0));
    } else if (session.Exec(sql::kSchemaHoldsAnything).Integer(0, 0) > 0) {
      throw LabError(
          "the lab's database has a schema systemcal that lab init did not make: it is left "
          "as it is");
    }
    RefuseNewer(outcome.before);
    // kVersionScripts[i] brings the schema to version i+1: from before 1 with kLabSchemaVersion 3,
    // scripts 1 and 2 run, each followed by recording its version.
    for (int version = outcome.before + 1; version <= kLabSchemaVersion; ++version) {
      session.Script(sql::kVersionScripts[version - 1]);
      session.Exec(sql::kRecordVersion, Params().Integer(version));
    }
    if (outcome.before < kLabSchemaVersion)
      outcome.made.push_back(
          "the schema systemcal at version " + std::to_string(kLabSchemaVersion) +
          (outcome.before == 0 ? std::string() : " (from " + std::to_string(outcome.before) + ")"));
    // Counted as made whenever the script for version 2 ran in this init.
    if (outcome.before < 2) outcome.made.push_back("the lab's id");
    // Runs on every init, whatever version was found.
    session.Script(sql::kRolesAndGrants);
    if (login.creatingRoles)
      outcome.made.push_back("the roles systemcal_station and systemcal_reader");
    outcome.labId = session.Exec(sql::kLabId).Text(0, 0);
    const Result unbound = session.Exec(sql::kUnboundStations);
    for (int k = 0; k < unbound.Rows(); ++k)
      outcome.unbound.push_back(std::string(unbound.Text(k, 0)) + " (" +
                                std::string(unbound.Text(k, 1)) + ")");
    transaction.Commit();
  } catch (const StatementError& e) {
    if (e.State() == kInsufficientPrivilege)
      throw LabError(std::string(e.what()) +
                     ": lab init needs a role that may create tables in the database and, the "
                     "first time in a cluster, roles (CREATEROLE)");
    throw;
  }
  // Set only once the commit has succeeded.
  outcome.after = kLabSchemaVersion;
  return outcome;
}

Assignment Assign(const std::string& connection, const std::string& station,
                  const std::string& login) {
  if (station.empty()) throw LabError("lab assign needs a station's id, or a prefix of it");
  Session session(connection);
  CheckVersion(session);
  try {
    Transaction transaction(session);
    const Result found = session.Exec(sql::kStationsByPrefix, Params().Text(station));
    if (found.Rows() == 0) throw LabError("the lab knows no station whose id is " + station);
    // Several matches pass only when the first one's id is the text itself, as for a full id that
    // also begins a longer one; otherwise the prefix is ambiguous and refused.
    if (found.Rows() > 1 && found.Text(0, 0) != station)
      throw LabError(station + " begins the ids of " + std::to_string(found.Rows()) +
                     " stations of the lab: give more of the id");
    if (!session.Exec(sql::kLoginExists, Params().Text(login)).Boolean(0, 0))
      throw LabError("the cluster has no role " + login);
    // The previous holder comes from column 1; null, meaning no holder, becomes an empty string.
    Assignment assignment{std::string(found.Text(0, 0)),
                          found.Null(0, 1) ? std::string() : std::string(found.Text(0, 1))};
    session.Exec(sql::kAssign, Params().Text(assignment.stationId).Text(login));
    transaction.Commit();
    return assignment;
  } catch (const StatementError& e) {
    if (e.State() == kInsufficientPrivilege)
      throw LabError(std::string(e.what()) +
                     ": only the lab's owner (the login that ran lab init) or a superuser "
                     "assigns a station");
    throw;
  }
}

}  // namespace lab
