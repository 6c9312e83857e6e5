/*
 * Raises typed faults by filling one field of a new fault object and throwing the exception that
 * wraps it, and turns a caught exception of any type into log text by rethrowing it and matching
 * handlers in order.
 */
#include "ObjectServiceFaults.h"

#include "brask/BraskTypes.h"
#include "brask/Generated.h"
#include "halvek/Exception.h"
#ifdef QUARN_INVALID_DATASTORE_HEADER
#include QUARN_INVALID_DATASTORE_HEADER
#endif

namespace QuarnNorvexUtil {

void ThrowInvalidArgument(const std::string& invalidProperty) {
   Halvek::Ref<Brask::Fault::InvalidArgument> fault = new Brask::Fault::InvalidArgument();
   fault->invalidProperty = invalidProperty;
   throw Brask::Fault::InvalidArgument::Exception(fault.GetPtr());
}

void ThrowInvalidDatastore(const std::string& name) {
#ifdef QUARN_INVALID_DATASTORE_HEADER
   Halvek::Ref<Ostra::Fault::InvalidDatastore> fault = new Ostra::Fault::InvalidDatastore();
   fault->name = name;
   throw Ostra::Fault::InvalidDatastore::Exception(fault.GetPtr());
#else
   // Without the datastore fault in the base types, the nearest fault names the datastore.
   ThrowInvalidArgument(name);
#endif
}

// The pointer must not be null, as rethrowing a null exception_ptr is undefined; callers pass
// std::current_exception() from within a catch block.
std::string FailureText(std::exception_ptr failure) {
   try {
      std::rethrow_exception(failure);
   } catch (const Halvek::Exception& e) {
      return e.GetMessage();
   } catch (const std::exception& e) {
      return e.what();
   } catch (...) {
      return "unknown exception";
   }
}

} // namespace QuarnNorvexUtil
