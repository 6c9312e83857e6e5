// The host configuration store: objects kept in a database file with real transactions.
// Each handle is its own connection; writes between BeginTransaction and
// CommitTransaction take effect together, and nothing of an uncommitted transaction
// survives a rollback, a released handle or a crash of the process.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "telmic/TelmicIds.h"
#include "telmic/TelmicObject.h"

namespace KivoTelmic {

class SqliteDatabase;

class TelmicStore {
 public:
  TelmicStore(const std::string& path, std::string nameSpace);
  ~TelmicStore();
  TelmicStore(const TelmicStore&) = delete;
  TelmicStore& operator=(const TelmicStore&) = delete;

  // The object with exactly this identifier, or an empty handle.
  std::shared_ptr<TelmicObject> GetObject(const TelmicObjectId& id);
  // Stores the object with its values and sub-objects under its identifier, replacing the
  // one stored there (which keeps its place in the store's order). Option 0 is the only one.
  void SetObject(const std::shared_ptr<TelmicObject>& object, int options);
  // Removes every matching object. Deleting nothing succeeds, unless the simulated host's
  // setting "telmic.deleteNothingFails" is "1": then it throws kTelmicNotFound.
  void DeleteObjects(const std::shared_ptr<FilterSpecObject>& filter);
  // Every matching object, in the order they were first stored.
  std::vector<std::shared_ptr<TelmicObject>> ListObjects(const std::shared_ptr<FilterSpecObject>& filter);

  void BeginTransaction();
  void CommitTransaction();
  // Discards the open transaction; nothing happens when none is open.
  void RollbackTransaction();

  const std::string& GetNamespace() const { return _nameSpace; }

 private:
  std::shared_ptr<TelmicObject> LoadObject(int64_t rowId, TelmicObjectId id);
  void StoreValues(const ReadOnlyObject& object, int64_t objectRow, int64_t subObjectRow);

  std::unique_ptr<SqliteDatabase> _db;
  std::string _nameSpace;
};

class Telmic {
 public:
  // A new handle on the store of that namespace. The database file is the simulated host's
  // setting "telmic.path", by default "telmic.db" in its scratch folder.
  static std::shared_ptr<TelmicStore> GetStore(const std::string& nameSpace);
  static std::string ConfiguredPath();
};

}  // namespace KivoTelmic
