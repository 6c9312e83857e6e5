/*
 * Maps an object onto rows of three tables: one for the object, one per sub-object and one per
 * value, where a value row names either its object or its sub-object. GetObject, SetObject and
 * ListObjects each run inside a savepoint, which nests in the caller's transaction or forms one of
 * its own. New rows get ids above the existing ones, so reading by id restores the order of
 * insertion. Each handle has its own connection, and with it its own transaction state.
 */
#include "telmic/TelmicStore.h"

#include <utility>

#include "InjectedFailure.h"
#include "SqliteDatabase.h"
#include "sim/SimHost.h"
#include "telmic/TelmicException.h"

namespace KivoTelmic {
namespace {

const char kJournal[] = "telmic";

// The foreign_keys setting belongs to the connection and is not saved in the file, so it has to
// run for every handle. Without it the cascades would not fire, and deleting an object would leave
// its sub-objects and values behind.
const char kSchema[] =
    "PRAGMA foreign_keys = ON;"
    "CREATE TABLE IF NOT EXISTS objects ("
    "  id INTEGER PRIMARY KEY, namespace BLOB NOT NULL, type BLOB NOT NULL, grp BLOB NOT NULL,"
    "  owner BLOB NOT NULL, instance BLOB NOT NULL, UNIQUE (namespace, type, grp, owner, instance));"
    "CREATE TABLE IF NOT EXISTS subobjects ("
    "  id INTEGER PRIMARY KEY, object INTEGER NOT NULL REFERENCES objects(id) ON DELETE CASCADE,"
    "  type BLOB NOT NULL, instance BLOB NOT NULL);"
    "CREATE INDEX IF NOT EXISTS subobjects_of_object ON subobjects(object);"
    "CREATE TABLE IF NOT EXISTS vals ("
    "  id INTEGER PRIMARY KEY, object INTEGER REFERENCES objects(id) ON DELETE CASCADE,"
    "  subobject INTEGER REFERENCES subobjects(id) ON DELETE CASCADE,"
    "  key BLOB NOT NULL, is_integer INTEGER NOT NULL, text BLOB, integer INTEGER);"
    "CREATE INDEX IF NOT EXISTS vals_of_object ON vals(object);"
    "CREATE INDEX IF NOT EXISTS vals_of_subobject ON vals(subobject);";

// An empty part of a filter matches anything.
const char kFilterClause[] =
    " namespace = ?1 AND (length(?2) = 0 OR type = ?2) AND (length(?3) = 0 OR grp = ?3)"
    " AND (length(?4) = 0 OR owner = ?4) AND (length(?5) = 0 OR instance = ?5)";

// Here an empty part is compared literally: an identifier with an empty instance finds only the
// object stored with an empty instance, unlike in a filter.
const char kFindObject[] =
    "SELECT id FROM objects WHERE namespace = ?1 AND type = ?2 AND grp = ?3 AND owner = ?4 AND instance = ?5";

// The lookup, the filter clause and the insert into objects all number their parameters in this
// order; a change here must be made in all three.
void BindId(SqliteStatement& statement, const std::string& nameSpace, const TelmicObjectId& id) {
  statement.Bind(1, nameSpace)
      .Bind(2, id.GetType())
      .Bind(3, id.GetGroup())
      .Bind(4, id.GetOwner())
      .Bind(5, id.GetInstance());
}

void RequireFilter(const std::shared_ptr<FilterSpecObject>& filter) {
  if (!filter) throw TelmicException("No filter given", kTelmicInvalidArgument);
}

// Makes one store call atomic (a write) or one consistent read, also outside a
// transaction; undoes its part on failure.
class Savepoint {
 public:
  // Outside a transaction, SAVEPOINT starts one and the matching RELEASE commits it. Inside one,
  // RELEASE only merges the changes into it, and the caller's commit still decides.
  explicit Savepoint(SqliteDatabase& db) : _db(db) { _db.Execute("SAVEPOINT telmic_call"); }
  ~Savepoint() {
    if (_open) {
      try {
        // ROLLBACK TO undoes the changes but leaves the savepoint in place, so RELEASE must follow
        // to remove it. Errors are swallowed because this may run while another exception is on
        // its way.
        _db.Execute("ROLLBACK TO telmic_call; RELEASE telmic_call");
      } catch (const TelmicException&) {
      }
    }
  }
  void Release() {
    _db.Execute("RELEASE telmic_call");
    // Cleared only after RELEASE succeeded; if that throws, the destructor still rolls back.
    _open = false;
  }

 private:
  SqliteDatabase& _db;
  bool _open = true;
};

}  // namespace

TelmicStore::TelmicStore(const std::string& path, std::string nameSpace)
    : _db(std::make_unique<SqliteDatabase>(path)), _nameSpace(std::move(nameSpace)) {
  // SQLite reads the file lazily, so a file that is no database can pass the open and fail here.
  // The connection is then closed by _db, which is already built.
  _db->Execute(kSchema);
}

TelmicStore::~TelmicStore() {
  if (_db->InTransaction()) {
    try {
      _db->Execute("ROLLBACK");
      Sim::Record(kJournal, "rollback");
    } catch (const TelmicException&) {
      // Closing the connection discards the transaction anyway.
    }
  }
}

// Runs several queries, so the caller must hold a savepoint for them all to see the same state of
// the database.
std::shared_ptr<TelmicObject> TelmicStore::LoadObject(int64_t rowId, TelmicObjectId id) {
  auto readValues = [this](const char* sql, int64_t owner, ReadOnlyObject& into) {
    // The same prepared statement serves one sub-object after another; the end of this scope
    // resets it for the next.
    StatementScope values(*_db, sql);
    values->Bind(1, owner);
    while (values->Step()) {
      into._values.push_back(ReadOnlyObject::Value{values->ColumnText(0), values->ColumnInteger(1) != 0,
                                                    values->ColumnText(2), values->ColumnInteger(3)});
    }
  };
  auto object = std::make_shared<TelmicObject>(std::move(id));
  readValues("SELECT key, is_integer, text, integer FROM vals WHERE object = ?1 ORDER BY id", rowId, *object);
  // The sub-object rows are collected first, so their query is finished before the queries for
  // their values begin.
  std::vector<std::pair<int64_t, SubObjectId>> subObjectRows;
  {
    StatementScope subObjects(*_db, "SELECT id, type, instance FROM subobjects WHERE object = ?1 ORDER BY id");
    subObjects->Bind(1, rowId);
    while (subObjects->Step()) {
      subObjectRows.emplace_back(subObjects->ColumnInteger(0),
                                 SubObjectId(subObjects->ColumnText(1), subObjects->ColumnText(2)));
    }
  }
  for (auto& [row, subObjectId] : subObjectRows) {
    auto subObject = std::make_shared<TelmicSubObject>(std::move(subObjectId));
    readValues("SELECT key, is_integer, text, integer FROM vals WHERE subobject = ?1 ORDER BY id", row, *subObject);
    object->_subObjects.push_back(subObject);
  }
  return object;
}

std::shared_ptr<TelmicObject> TelmicStore::GetObject(const TelmicObjectId& id) {
  ThrowIfInjected("telmic.failGet");
  Savepoint snapshot(*_db);
  int64_t row = 0;
  {
    // The block ends the query as soon as the id is read; a statement left on its row would keep
    // reading the database past the release.
    StatementScope find(*_db, kFindObject);
    BindId(*find, _nameSpace, id);
    // Returning without Release rolls the savepoint back, which has nothing to undo after a mere
    // read.
    if (!find->Step()) return nullptr;
    row = find->ColumnInteger(0);
  }
  auto object = LoadObject(row, id);
  snapshot.Release();
  return object;
}

void TelmicStore::StoreValues(const ReadOnlyObject& object, int64_t objectRow, int64_t subObjectRow) {
  // Exactly one of the two rows is given and the other is 0, which NULLIF turns into NULL.
  // SetObject passes (row, 0) for the object's own values and (0, subObjectRow) for a
  // sub-object's. A stored 0 would break the foreign key, as no row has that id.
  StatementScope insert(*_db,
                        "INSERT INTO vals (object, subobject, key, is_integer, text, integer)"
                        " VALUES (NULLIF(?1, 0), NULLIF(?2, 0), ?3, ?4, ?5, ?6)");
  for (const ReadOnlyObject::Value& value : object.GetValues()) {
    insert->Bind(1, objectRow).Bind(2, subObjectRow).Bind(3, value.key).Bind(4, int64_t{value.isInteger});
    insert->Bind(5, value.text).Bind(6, value.integer);
    insert->Step();
    // SQLite refuses new bindings on a statement that has run until it is reset.
    insert->Reset();
  }
}

void TelmicStore::SetObject(const std::shared_ptr<TelmicObject>& object, int options) {
  ThrowIfInjected("telmic.failSet");
  if (!object) throw TelmicException("No object given", kTelmicInvalidArgument);
  if (options != 0) throw TelmicException("Unknown option " + std::to_string(options), kTelmicInvalidArgument);
  Savepoint savepoint(*_db);
  int64_t row = 0;
  bool exists = false;
  {
    StatementScope find(*_db, kFindObject);
    BindId(*find, _nameSpace, object->GetId());
    exists = find->Step();
    if (exists) row = find->ColumnInteger(0);
  }
  // An existing object keeps its row and loses only its contents, so its id and its place in
  // listings stay. With c, a, b stored as 1, 2, 3, storing a again leaves it at 2.
  if (exists) {
    StatementScope clearValues(*_db, "DELETE FROM vals WHERE object = ?1");
    clearValues->Bind(1, row).Step();
    // The cascade removes the sub-objects' values too; the delete above reaches only the object's
    // own.
    StatementScope clearSubObjects(*_db, "DELETE FROM subobjects WHERE object = ?1");
    clearSubObjects->Bind(1, row).Step();
  } else {
    StatementScope insert(*_db, "INSERT INTO objects (namespace, type, grp, owner, instance) VALUES (?1, ?2, ?3, ?4, ?5)");
    BindId(*insert, _nameSpace, object->GetId());
    insert->Step();
    // Must be read before the values are inserted, since each insert on this connection changes
    // it.
    row = _db->LastInsertId();
  }
  StoreValues(*object, row, 0);
  for (const auto& subObject : object->GetSubObjects()) {
    int64_t subObjectRow = 0;
    {
      StatementScope insert(*_db, "INSERT INTO subobjects (object, type, instance) VALUES (?1, ?2, ?3)");
      insert->Bind(1, row).Bind(2, subObject->GetId().GetType()).Bind(3, subObject->GetId().GetInstance());
      insert->Step();
      subObjectRow = _db->LastInsertId();
    }
    StoreValues(*subObject, 0, subObjectRow);
  }
  savepoint.Release();
}

// A single DELETE is atomic by itself, so no savepoint is needed; the cascades take the
// sub-objects and values along.
void TelmicStore::DeleteObjects(const std::shared_ptr<FilterSpecObject>& filter) {
  ThrowIfInjected("telmic.failDelete");
  RequireFilter(filter);
  StatementScope remove(*_db, std::string("DELETE FROM objects WHERE") + kFilterClause);
  BindId(*remove, _nameSpace, filter->GetId());
  remove->Step();
  // Changes counts the objects deleted directly, not the rows removed by cascades. The exception
  // leaves a caller's open transaction open.
  if (_db->Changes() == 0 && Sim::GetIntSetting("telmic.deleteNothingFails", 0) != 0) {
    throw TelmicException("No object matches the filter", kTelmicNotFound);
  }
}

std::vector<std::shared_ptr<TelmicObject>> TelmicStore::ListObjects(const std::shared_ptr<FilterSpecObject>& filter) {
  ThrowIfInjected("telmic.failList");
  RequireFilter(filter);
  Savepoint snapshot(*_db);  // one read of the database for the whole listing
  std::vector<std::pair<int64_t, TelmicObjectId>> rows;
  {
    StatementScope list(*_db,
                        std::string("SELECT id, type, grp, owner, instance FROM objects WHERE") + kFilterClause +
                            " ORDER BY id");
    BindId(*list, _nameSpace, filter->GetId());
    while (list->Step()) {
      rows.emplace_back(list->ColumnInteger(0), TelmicObjectId(list->ColumnText(1), list->ColumnText(2),
                                                               list->ColumnText(3), list->ColumnText(4)));
    }
  }
  std::vector<std::shared_ptr<TelmicObject>> objects;
  objects.reserve(rows.size());
  for (auto& [row, id] : rows) objects.push_back(LoadObject(row, std::move(id)));
  snapshot.Release();
  return objects;
}

void TelmicStore::BeginTransaction() {
  ThrowIfInjected("telmic.failBegin");
  if (_db->InTransaction()) throw TelmicException("A transaction is already open", kTelmicInvalidState);
  // IMMEDIATE takes the write lock now, waiting up to the busy timeout for another writer. The
  // wait or failure thus comes here, not at the first write halfway through the transaction.
  _db->Execute("BEGIN IMMEDIATE");
  Sim::Record(kJournal, "begin");
}

void TelmicStore::CommitTransaction() {
  if (!_db->InTransaction()) throw TelmicException("No transaction is open", kTelmicInvalidState);
  // An injected failure leaves the transaction open, so the caller still has to roll back.
  ThrowIfInjected("telmic.failCommit");
  _db->Execute("COMMIT");
  // Recorded after the statement succeeded, so the journal lists only commits that took place.
  Sim::Record(kJournal, "commit");
}

void TelmicStore::RollbackTransaction() {
  // Error paths can call this without knowing whether the transaction was ever begun.
  if (!_db->InTransaction()) return;
  _db->Execute("ROLLBACK");
  Sim::Record(kJournal, "rollback");
}

std::string Telmic::ConfiguredPath() {
  // Read on every call, so a changed setting affects later handles but not those already open.
  std::string path = Sim::GetSetting("telmic.path");
  return path.empty() ? Sim::ScratchDir() + "/telmic.db" : path;
}

std::shared_ptr<TelmicStore> Telmic::GetStore(const std::string& nameSpace) {
  ThrowIfInjected("telmic.failGetStore");
  return std::make_shared<TelmicStore>(ConfiguredPath(), nameSpace);
}

}  // namespace KivoTelmic
