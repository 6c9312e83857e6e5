// Update: the host's storage-system configuration applied as a host-daemon task on the pool.
#include "ApiWrappers.h"

#include "IdleMonitor.h"
#include "PortConfigParsing.h"
#include "TaskWorkPosting.h"

#include <string>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

PyObject* PyUpdate(PyObject*, PyObject* args) {
   // The leading true makes the work item report zero progress before the operation starts, and
   // the text is its fault log format. "O!" together with PyDict_Type makes the parser reject
   // options that are not a dictionary.
   static const TaskRow row{"OsO!:Update", "PyUpdate", 18, "",
                            {true, "Error occurs when updating QUARN with method fault: %1"}};
   PyObject* configObject = nullptr;
   const char* taskId = nullptr;
   PyObject* options = nullptr;
   if (!PyArg_ParseTuple(args, row.format, &configObject, &taskId, &PyDict_Type, &options)) {
      return nullptr;
   }
   PortConfigList ports;
   bool hasPortConfig = false;
   // Reads Python objects, so it must finish while the interpreter lock is held. On failure no
   // work item is posted.
   if (!ParsePortConfig(options, ports, hasPortConfig)) {
      return nullptr;
   }
   Halvek::Ref<Ostra::Quarn::Host::ConfigInfo> config;
   return PostTaskCall(
      row, taskId, [&] { config = NarrowArgument<Ostra::Quarn::Host::ConfigInfo>(configObject); },
      [](const std::string&) {},
      [&](const Task& task) {
         // The work item can run after this function has returned, so it captures its own provider
         // and configuration references and a copy of the port list, not references to these
         // locals.
         Halvek::Ref<Nerra::QuarnSystemProvider> provider = quarnSystemProvider;
         PostStandardWorkItem(task,
                              TaskOperation([provider, config, hasPortConfig, ports](const Task& held,
                                                                                     Halvek::Ref<Brask::Any>&) {
                                 provider->Update(config.GetPtr(), hasPortConfig, ports, held);
                              }),
                              row.workItem);
         // Update is how the daemon starts the storage system after an idle spell.
         ScheduleIdleMonitor();
      });
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn
