// Python control of the host configuration the plug-in reports: its records come with the host
// description (load_host); this area fires what the library would call on its own.
#include "SimControlParts.h"

#include "ulkctl/QuarnPluginSim.h"

namespace {

PyObject* FireSyncConfiguration(PyObject*, PyObject*) {
   Py_BEGIN_ALLOW_THREADS
   UlkCtl::Quarn::SimHost::FireSyncConfiguration();
   Py_END_ALLOW_THREADS
   Py_RETURN_NONE;
}

PyMethodDef kMethods[] = {
   {"fire_sync_configuration", FireSyncConfiguration, METH_NOARGS,
    "fire_sync_configuration()\n--\n\nCall the plug-in's configuration-sync callback, as the library would."},
   {nullptr, nullptr, 0, nullptr},
};

} // namespace

const PyMethodDef* QuarnHostSim::HostConfigControlMethods() { return kMethods; }
