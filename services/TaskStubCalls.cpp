#include "TaskStubCalls.h"

#include "ostra/tasks.h"

#include <cstring>
#include <memory>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

// The task type's method objects; while the registered type lacks one, a record of our own
// with the same wire name stands in, so the call still reaches the daemon.
struct FallbackMethods {
   FallbackMethods() {
      const char* const names[] = {"cancelTask", "updateProgress", "setTaskState", "setTaskDescription"};
      for (int i = 0; i < 4; ++i) {
         records[i] = Brask::MethodInfo{};
         records[i].name = names[i];
         records[i].wsdlName = names[i];
         methods[i].reset(new Brask::ManagedMethod(Brask::GetMoType<Ostra::Task>(), i, &records[i], nullptr));
      }
      // Index 4 follows the methods' 0 to 3, and the property record takes the last argument,
      // where the methods pass null.
      info.reset(new Brask::ManagedMethod(Brask::GetMoType<Ostra::Task>(), 4, nullptr, &infoRecord));
   }
   Brask::MethodInfo records[4];
   std::unique_ptr<Brask::ManagedMethod> methods[4];
   const Brask::PropertyInfo infoRecord = {&gOstraTaskInfoTypeInfo, 0, "info", nullptr, "ostra.version.version1"};
   std::unique_ptr<Brask::ManagedMethod> info;
};

Brask::ManagedMethod* FindTaskMethod(const char* wireName) {
   Brask::ManagedObjectType* type = Brask::GetMoType<Ostra::Task>();
   bool isInfo = std::strcmp(wireName, "info") == 0;
   Brask::ManagedMethod* method = isInfo ? type->FindProperty(wireName) : type->FindMethod(wireName);
   if (method != nullptr) {
      return method;
   }
   // Never deleted, so pointers handed out from it stay valid for the whole process; the language
   // runs this initialisation once even when threads arrive together.
   static FallbackMethods* fallback = new FallbackMethods();
   if (isInfo) {
      return fallback->info.get();
   }
   for (auto& m : fallback->methods) {
      if (std::strcmp(m->GetName(), wireName) == 0) {
         return m.get();
      }
   }
   return nullptr;
}

} // namespace

Halvek::Ref<Brask::Any> CallTaskStub(Ostra::TaskStub* stub, const char* wireName,
                                     std::vector<Halvek::Ref<Brask::Any>> args) {
   Halvek::Ref<Brask::Any> result;
   stub->_Invoke_Task(FindTaskMethod(wireName), args, result);
   return result;
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
