#include "lab/lab_schema.h"

namespace lab::detail::sql {

const char kBegin[] = "BEGIN";
const char kCommit[] = "COMMIT";
const char kRollback[] = "ROLLBACK";

// Any fixed number of ours: two inits of one database at once, one after the other.
const char kInitLock[] = "SELECT pg_advisory_xact_lock(1396916556)";
const char kVersionTableExists[] = "SELECT to_regclass('systemcal.schema_versions') IS NOT NULL";
const char kSchemaHoldsAnything[] =
    "SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n"
    " ON n.oid = c.relnamespace WHERE n.nspname = 'systemcal'";
// Who runs lab init, and what they may do: a superuser, a CREATEROLE login, a member of the
// lab's roles (directly or through another), CREATE in this database, the schema's owner if
// there is one and whether the login acts as it, and how many of the lab's roles exist.
const char kInitLogin[] =
    "SELECT r.rolsuper, r.rolcreaterole,"
    " EXISTS (SELECT FROM pg_catalog.pg_roles g"
    "  WHERE g.rolname IN ('systemcal_station', 'systemcal_reader')"
    "  AND pg_catalog.pg_has_role(r.oid, g.oid, 'MEMBER')),"
    " pg_catalog.has_database_privilege(pg_catalog.current_database(), 'CREATE'),"
    " (SELECT pg_catalog.pg_get_userbyid(n.nspowner) FROM pg_catalog.pg_namespace n"
    "  WHERE n.nspname = 'systemcal'),"
    " coalesce((SELECT pg_catalog.pg_has_role(r.oid, n.nspowner, 'USAGE')"
    "  FROM pg_catalog.pg_namespace n WHERE n.nspname = 'systemcal'), false),"
    " (SELECT count(*) FROM pg_catalog.pg_roles"
    "  WHERE rolname IN ('systemcal_station', 'systemcal_reader')),"
    " r.rolname"
    " FROM pg_catalog.pg_roles r WHERE r.rolname = current_user";
const char kLabId[] = "SELECT id FROM systemcal.lab";
const char kUnboundStations[] =
    "SELECT id, name FROM systemcal.stations WHERE systemcal.station_login(id) IS NULL"
    " ORDER BY id";
const char kStationsByPrefix[] =
    "SELECT id, systemcal.station_login(id) FROM systemcal.stations"
    " WHERE starts_with(id, $1) ORDER BY id";
const char kLoginExists[] = "SELECT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = $1)";
const char kAssign[] = "INSERT INTO systemcal.assignments (station_id, login) VALUES ($1, $2)";
const char kSchemaVersion[] = "SELECT coalesce(max(version), 0) FROM systemcal.schema_versions";
const char kRecordVersion[] = "INSERT INTO systemcal.schema_versions (version) VALUES ($1)";

// Version 1. Times are the stations' own texts (UTC, ISO 8601, "Z"), kept byte for byte as the
// records' digests cover them; a record whose texts are not UTF-8 keeps its canonical text in
// `canonical`, its text columns then showing U+FFFD in place of what they cannot hold. The
// indexes serve list (newest first), which (by table), list --file, and due (the newest
// record of each station's board, range and input mode).
constexpr char kVersion1[] = R"sql(
  CREATE SCHEMA IF NOT EXISTS systemcal;
  CREATE TABLE systemcal.schema_versions (
    version integer PRIMARY KEY,
    time timestamptz NOT NULL DEFAULT now()
  );
  CREATE TABLE systemcal.stations (
    id text PRIMARY KEY,
    name text NOT NULL,
    time text NOT NULL
  );
  CREATE TABLE systemcal.contents (
    sha256 text PRIMARY KEY CHECK (sha256 ~ '^[0-9a-f]{64}$'),
    bytes bigint NOT NULL CHECK (bytes >= 0 AND bytes <= 67108864),
    coding integer NOT NULL CHECK (coding IN (0, 1)),
    data bytea NOT NULL
  );
  CREATE TABLE systemcal.runs (
    station_id text NOT NULL REFERENCES systemcal.stations (id),
    local_id bigint NOT NULL CHECK (local_id > 0),
    time text NOT NULL,
    version text NOT NULL,
    board_index integer NOT NULL,
    product_id bigint NOT NULL,
    board_name text NOT NULL,
    range_index integer NOT NULL,
    range_caption text NOT NULL,
    differential boolean NOT NULL,
    offset_expected text NOT NULL,
    offset_observed text NOT NULL,
    gain_expected text NOT NULL,
    gain_observed text NOT NULL,
    cal_offset double precision NOT NULL,
    cal_gain double precision NOT NULL,
    file text NOT NULL,
    sha256 text NOT NULL REFERENCES systemcal.contents (sha256),
    replaced_sha256 text REFERENCES systemcal.contents (sha256),
    station_name text NOT NULL,
    operator_login text NOT NULL,
    operator_name text NOT NULL,
    reference text NOT NULL,
    board_name_cut boolean NOT NULL,
    offset_count integer,
    offset_as_found double precision,
    offset_as_left double precision,
    gain_count integer,
    gain_as_found double precision,
    gain_as_left double precision,
    replaced_mode integer,
    as_found_sha256 text REFERENCES systemcal.contents (sha256),
    as_found_source text CHECK (as_found_source IN ('replaced', 'previous')),
    due text,
    digest text NOT NULL,
    chain text NOT NULL,
    canonical bytea,
    PRIMARY KEY (station_id, local_id)
  );
  CREATE INDEX runs_by_time ON systemcal.runs (time, station_id, local_id);
  CREATE INDEX runs_by_table ON systemcal.runs (sha256);
  CREATE INDEX runs_by_file ON systemcal.runs (file);
  CREATE INDEX runs_by_board ON systemcal.runs (station_id, product_id, board_name, board_index,
                                                range_index, differential, local_id);
  CREATE TABLE systemcal.notes (
    station_id text NOT NULL,
    local_id bigint NOT NULL CHECK (local_id > 0),
    run_id bigint NOT NULL,
    time text NOT NULL,
    operator_login text NOT NULL,
    text text NOT NULL,
    digest text NOT NULL,
    chain text NOT NULL,
    canonical bytea,
    PRIMARY KEY (station_id, local_id),
    FOREIGN KEY (station_id, run_id) REFERENCES systemcal.runs (station_id, local_id)
  );
  CREATE INDEX notes_by_run ON systemcal.notes (station_id, run_id, local_id);

  -- The records are an audit trail: statement triggers refuse any change, for every role. Only
  -- the owner or a superuser could disable them.
  CREATE FUNCTION systemcal.refuse_change() RETURNS trigger LANGUAGE plpgsql AS $$
  BEGIN
    RAISE EXCEPTION 'the lab''s calibration records are never changed or deleted (% on %)',
      TG_OP, TG_TABLE_NAME;
  END $$;
  CREATE TRIGGER runs_never_change BEFORE UPDATE OR DELETE OR TRUNCATE ON systemcal.runs
    FOR EACH STATEMENT EXECUTE FUNCTION systemcal.refuse_change();
  CREATE TRIGGER contents_never_change BEFORE UPDATE OR DELETE OR TRUNCATE
    ON systemcal.contents FOR EACH STATEMENT EXECUTE FUNCTION systemcal.refuse_change();
  CREATE TRIGGER notes_never_change BEFORE UPDATE OR DELETE OR TRUNCATE ON systemcal.notes
    FOR EACH STATEMENT EXECUTE FUNCTION systemcal.refuse_change();
)sql";

// Version 2: a login writes only as its own station, and every station reads all.
//  - The lab has an id of its own, which a station's marks of what it sent name.
//  - A station is bound to the login that first sent it (trust on first use; a station's id is
//    a random UUID that only its own history holds), or to the one the owner assigned it
//    since, in the append-only assignments. A station of a version 1 lab is bound at its next
//    sync (bind_station) unless the owner assigned it first.
//  - Row-level security: INSERT into stations, runs, notes and contents only under the
//    login's own station; SELECT of every row. The owner and superusers are not held by it.
//  - Every row keeps the login that inserted it.
//  - Contents are keyed by the station that sent them and their SHA-256, so that one
//    station's content never stands in for another's; a version 1 content (no station) stays,
//    read as its records' own. A run names contents of its own station (check_run_contents).
//  - No btree index on unbounded text: file and board name are indexed by their digests, the
//    other indexed texts bounded; values outside what the station's record can hold refused.
constexpr char kVersion2[] = R"sql(
  CREATE TABLE systemcal.lab (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    one boolean NOT NULL DEFAULT true UNIQUE CHECK (one),
    time timestamptz NOT NULL DEFAULT now()
  );
  INSERT INTO systemcal.lab DEFAULT VALUES;
  CREATE TRIGGER lab_never_change BEFORE UPDATE OR DELETE OR TRUNCATE ON systemcal.lab
    FOR EACH STATEMENT EXECUTE FUNCTION systemcal.refuse_change();

  ALTER TABLE systemcal.stations ADD COLUMN login text, ADD COLUMN inserted_by text;
  ALTER TABLE systemcal.stations ALTER COLUMN login SET DEFAULT session_user,
    ALTER COLUMN inserted_by SET DEFAULT session_user,
    ADD CONSTRAINT stations_id_size CHECK (octet_length(id) BETWEEN 1 AND 128) NOT VALID;

  CREATE TABLE systemcal.assignments (
    serial bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    station_id text NOT NULL REFERENCES systemcal.stations (id),
    login text NOT NULL,
    time timestamptz NOT NULL DEFAULT now(),
    assigned_by text NOT NULL DEFAULT session_user
  );
  CREATE INDEX assignments_by_station ON systemcal.assignments (station_id, serial);
  CREATE TRIGGER assignments_never_change BEFORE UPDATE OR DELETE OR TRUNCATE
    ON systemcal.assignments FOR EACH STATEMENT EXECUTE FUNCTION systemcal.refuse_change();

  -- The login a station is bound to: the owner's latest assignment, else its first sender.
  CREATE FUNCTION systemcal.station_login(station text) RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
      SELECT coalesce(
        (SELECT a.login FROM systemcal.assignments a WHERE a.station_id = station
          ORDER BY a.serial DESC LIMIT 1),
        (SELECT s.login FROM systemcal.stations s WHERE s.id = station))
    $$;
  -- A station that no login holds yet (one of a version 1 lab) is bound to its caller.
  CREATE FUNCTION systemcal.bind_station(station text) RETURNS text
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    DECLARE
      bound text;
    BEGIN
      PERFORM pg_advisory_xact_lock(1396916557, hashtext(station));
      bound := systemcal.station_login(station);
      IF bound IS NULL AND EXISTS (SELECT FROM systemcal.stations WHERE id = station) THEN
        INSERT INTO systemcal.assignments (station_id, login, assigned_by)
          VALUES (station, session_user, session_user);
        bound := session_user;
      END IF;
      RETURN bound;
    END $$;
  REVOKE ALL ON FUNCTION systemcal.bind_station(text) FROM PUBLIC;

  ALTER TABLE systemcal.runs DROP CONSTRAINT runs_sha256_fkey,
    DROP CONSTRAINT runs_replaced_sha256_fkey, DROP CONSTRAINT runs_as_found_sha256_fkey;
  ALTER TABLE systemcal.contents DROP CONSTRAINT contents_pkey,
    ADD COLUMN station_id text REFERENCES systemcal.stations (id),
    ADD COLUMN inserted_by text;
  ALTER TABLE systemcal.contents ALTER COLUMN inserted_by SET DEFAULT session_user,
    ADD CONSTRAINT contents_key UNIQUE NULLS NOT DISTINCT (station_id, sha256),
    ADD CONSTRAINT contents_station CHECK (station_id IS NOT NULL) NOT VALID;
  CREATE INDEX contents_by_sha256 ON systemcal.contents (sha256);

  ALTER TABLE systemcal.runs ADD COLUMN inserted_by text;
  ALTER TABLE systemcal.runs ALTER COLUMN inserted_by SET DEFAULT session_user,
    ADD CONSTRAINT runs_time_size CHECK (octet_length(time) <= 64) NOT VALID,
    ADD CONSTRAINT runs_sha256_form CHECK (sha256 ~ '^[0-9a-f]{64}$'
      AND (replaced_sha256 IS NULL OR replaced_sha256 ~ '^[0-9a-f]{64}$')
      AND (as_found_sha256 IS NULL OR as_found_sha256 ~ '^[0-9a-f]{64}$')) NOT VALID,
    ADD CONSTRAINT runs_ranges CHECK (product_id BETWEEN 0 AND 4294967295
      AND offset_count BETWEEN 0 AND 65535 AND gain_count BETWEEN 0 AND 65535
      AND replaced_mode >= 0) NOT VALID;
  DROP INDEX systemcal.runs_by_file;
  CREATE INDEX runs_by_file ON systemcal.runs (md5(file));
  DROP INDEX systemcal.runs_by_board;
  CREATE INDEX runs_by_board ON systemcal.runs (station_id, product_id, md5(board_name),
                                                board_index, range_index, differential, local_id);

  ALTER TABLE systemcal.notes ADD COLUMN inserted_by text;
  ALTER TABLE systemcal.notes ALTER COLUMN inserted_by SET DEFAULT session_user;

  -- A run's contents are its own station's.
  CREATE FUNCTION systemcal.check_run_contents() RETURNS trigger
    LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
    DECLARE
      named text;
    BEGIN
      FOREACH named IN ARRAY ARRAY[NEW.sha256, NEW.replaced_sha256, NEW.as_found_sha256] LOOP
        IF named IS NOT NULL AND NOT EXISTS (SELECT FROM systemcal.contents c
            WHERE c.station_id = NEW.station_id AND c.sha256 = named) THEN
          RAISE EXCEPTION 'the run names a content % that its station % has not sent',
            named, NEW.station_id USING ERRCODE = 'foreign_key_violation';
        END IF;
      END LOOP;
      RETURN NEW;
    END $$;
  CREATE TRIGGER runs_name_their_contents BEFORE INSERT ON systemcal.runs
    FOR EACH ROW EXECUTE FUNCTION systemcal.check_run_contents();

  ALTER TABLE systemcal.stations ENABLE ROW LEVEL SECURITY;
  ALTER TABLE systemcal.runs ENABLE ROW LEVEL SECURITY;
  ALTER TABLE systemcal.notes ENABLE ROW LEVEL SECURITY;
  ALTER TABLE systemcal.contents ENABLE ROW LEVEL SECURITY;
  CREATE POLICY every_station_reads ON systemcal.stations FOR SELECT USING (true);
  CREATE POLICY every_station_reads ON systemcal.runs FOR SELECT USING (true);
  CREATE POLICY every_station_reads ON systemcal.notes FOR SELECT USING (true);
  CREATE POLICY every_station_reads ON systemcal.contents FOR SELECT USING (true);
  CREATE POLICY only_as_itself ON systemcal.stations FOR INSERT
    WITH CHECK (login = session_user::text AND inserted_by = session_user::text);
  CREATE POLICY only_as_itself ON systemcal.runs FOR INSERT
    WITH CHECK (systemcal.station_login(station_id) = session_user::text
                AND inserted_by = session_user::text);
  CREATE POLICY only_as_itself ON systemcal.notes FOR INSERT
    WITH CHECK (systemcal.station_login(station_id) = session_user::text
                AND inserted_by = session_user::text);
  CREATE POLICY only_as_itself ON systemcal.contents FOR INSERT
    WITH CHECK (systemcal.station_login(station_id) = session_user::text
                AND inserted_by = session_user::text);
)sql";

const char* const kVersionScripts[kLabSchemaVersion] = {kVersion1, kVersion2};

// Roles are the cluster's, shared by its databases: made once, by the first init that may.
const char kRolesAndGrants[] = R"sql(
  DO $$
  BEGIN
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'systemcal_station') THEN
      BEGIN
        CREATE ROLE systemcal_station NOLOGIN;
      EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL;
      END;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'systemcal_reader') THEN
      BEGIN
        CREATE ROLE systemcal_reader NOLOGIN;
      EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL;
      END;
    END IF;
  END $$;
  GRANT USAGE ON SCHEMA systemcal TO systemcal_station, systemcal_reader;
  GRANT SELECT ON ALL TABLES IN SCHEMA systemcal TO systemcal_station, systemcal_reader;
  GRANT INSERT ON systemcal.stations, systemcal.runs, systemcal.contents, systemcal.notes
    TO systemcal_station;
  GRANT EXECUTE ON FUNCTION systemcal.bind_station(text) TO systemcal_station;
)sql";

const char kInsertStation[] =
    "INSERT INTO systemcal.stations (id, name, time) VALUES ($1, $2, $3)"
    " ON CONFLICT (id) DO NOTHING";
const char kBindStation[] = "SELECT systemcal.bind_station($1), session_user";
const char kSavepoint[] = "SAVEPOINT one_row";
const char kReleaseSavepoint[] = "RELEASE SAVEPOINT one_row";
const char kRollbackToSavepoint[] = "ROLLBACK TO SAVEPOINT one_row";
const char kContentsPresent[] =
    "SELECT sha256 FROM systemcal.contents WHERE station_id = $1 AND sha256 = ANY ($2::text[])";
const char kInsertContent[] =
    "INSERT INTO systemcal.contents (station_id, sha256, bytes, coding, data)"
    " VALUES ($1, $2, $3, $4, $5) ON CONFLICT (station_id, sha256) DO NOTHING";

#define SYSTEMCAL_LAB_RUN_COLUMNS(r)                                                            \
  r "station_id, " r "local_id, " r "time, " r "version, " r "board_index, " r "product_id, " r \
    "board_name, " r "range_index, " r "range_caption, " r "differential, " r                   \
    "offset_expected, " r "offset_observed, " r "gain_expected, " r "gain_observed, " r         \
    "cal_offset, " r "cal_gain, " r "file, " r "sha256, " r "replaced_sha256, " r               \
    "station_name, " r "operator_login, " r "operator_name, " r "reference, " r                 \
    "board_name_cut, " r "offset_count, " r "offset_as_found, " r "offset_as_left, " r          \
    "gain_count, " r "gain_as_found, " r "gain_as_left, " r "replaced_mode, " r                 \
    "as_found_sha256, " r "as_found_source, " r "due, " r "digest, " r "chain, " r "canonical"

const char kInsertRun[] = "INSERT INTO systemcal.runs (" SYSTEMCAL_LAB_RUN_COLUMNS(
    "") ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17,"
        " $18, $19, $20, $21, $22, $23, $24, $25, $26, $27, $28, $29, $30, $31, $32, $33, $34,"
        " $35, $36, $37) ON CONFLICT (station_id, local_id) DO NOTHING";
const char kLabHolds[] =
    "SELECT (SELECT count(*) FROM systemcal.runs WHERE station_id = $1"
    " AND local_id = ANY ($2::bigint[])), (SELECT count(*) FROM systemcal.notes"
    " WHERE station_id = $1 AND local_id = ANY ($3::bigint[]))";
const char kRunIds[] = "SELECT local_id FROM systemcal.runs WHERE station_id = $1";
const char kNoteIds[] = "SELECT local_id FROM systemcal.notes WHERE station_id = $1";
const char kRunDigests[] =
    "SELECT local_id, digest, time, station_name FROM systemcal.runs"
    " WHERE station_id = $1 AND local_id = ANY ($2::bigint[])";
const char kInsertNote[] =
    "INSERT INTO systemcal.notes (station_id, local_id, run_id, time, operator_login, text,"
    " digest, chain, canonical) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)"
    " ON CONFLICT (station_id, local_id) DO NOTHING";
const char kNoteDigests[] =
    "SELECT local_id, digest, time, operator_login FROM systemcal.notes"
    " WHERE station_id = $1 AND local_id = ANY ($2::bigint[])";

const char kStations[] = "SELECT id, name FROM systemcal.stations ORDER BY id";

namespace {
constexpr char kSelectRuns[] =
    "SELECT " SYSTEMCAL_LAB_RUN_COLUMNS("r.") ", c.bytes FROM systemcal.runs r"
                                              " LEFT JOIN systemcal.contents c"
                                              " ON c.sha256 = r.replaced_sha256";
constexpr char kNewestFirst[] = " ORDER BY r.time DESC, r.station_id DESC, r.local_id DESC";
}  // namespace

const std::string kListRuns = std::string(kSelectRuns) +
                              " WHERE ($1::integer IS NULL OR r.board_index = $1)"
                              " AND ($2::text IS NULL OR r.file = $2)" +
                              kNewestFirst;
const std::string kFindRun =
    std::string(kSelectRuns) + " WHERE r.station_id = $1 AND r.local_id = $2";
const std::string kRunsWithTable = std::string(kSelectRuns) + " WHERE r.sha256 = $1" + kNewestFirst;
// The newest of each station's board, range and input mode: a walk down runs_by_board that
// jumps from one board's newest record to the next board's, a probe of the index for each of
// them however many records each has; then read whole, the soonest due first, as the station's
// own due lists them.
const std::string kNewestRuns =
    "WITH RECURSIVE newest AS ("
    " (SELECT station_id, product_id, md5(board_name) AS board, board_index, range_index,"
    " differential, local_id FROM systemcal.runs ORDER BY station_id DESC, product_id DESC,"
    " md5(board_name) DESC, board_index DESC, range_index DESC, differential DESC,"
    " local_id DESC LIMIT 1)"
    " UNION ALL"
    " SELECT b.* FROM newest n, LATERAL (SELECT station_id, product_id, md5(board_name),"
    " board_index, range_index, differential, local_id FROM systemcal.runs r WHERE"
    " (r.station_id, r.product_id, md5(r.board_name), r.board_index, r.range_index,"
    " r.differential) < (n.station_id, n.product_id, n.board, n.board_index, n.range_index,"
    " n.differential) ORDER BY station_id DESC, product_id DESC, md5(board_name) DESC,"
    " board_index DESC, range_index DESC, differential DESC, local_id DESC LIMIT 1) b) " +
    std::string(kSelectRuns) +
    " JOIN newest n ON n.station_id = r.station_id AND n.local_id = r.local_id"
    " ORDER BY r.due IS NOT NULL, r.due, r.time, r.station_id, r.local_id";

// The records of a board, range and input mode older than $7, newest first: the station, the
// product id, name and index, range and input mode as the columns hold them.
const std::string kOlderOfBoard =
    "SELECT station_id, local_id FROM systemcal.runs WHERE station_id = $1 AND product_id = $2"
    " AND md5(board_name) = md5($3) AND board_name = $3 AND board_index = $4"
    " AND range_index = $5 AND differential = $6 AND local_id < $7"
    " ORDER BY station_id DESC, product_id DESC, md5(board_name) DESC, board_index DESC,"
    " range_index DESC, differential DESC, local_id DESC";

#undef SYSTEMCAL_LAB_RUN_COLUMNS

const char kAllNotes[] =
    "SELECT station_id, run_id, local_id, time, operator_login, text, digest, chain, canonical"
    " FROM systemcal.notes ORDER BY station_id, run_id, local_id";
const char kNotesOfRun[] =
    "SELECT station_id, run_id, local_id, time, operator_login, text, digest, chain, canonical"
    " FROM systemcal.notes WHERE station_id = $1 AND run_id = $2 ORDER BY local_id";
// A station's own content; one from before contents were kept by station, else.
const char kContent[] =
    "SELECT bytes, coding, data FROM systemcal.contents WHERE sha256 = $2"
    " AND (station_id = $1 OR station_id IS NULL) ORDER BY station_id IS NULL LIMIT 1";

}  // namespace lab::detail::sql
