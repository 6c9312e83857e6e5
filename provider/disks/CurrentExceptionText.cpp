/*
 * Rethrows the exception being handled so that typed catch clauses can pick its text; with none
 * being handled, the bare throw would end the process.
 */
#include "CurrentExceptionText.h"

#include "halvek/Exception.h"
#include "ulkctl/PelluxException.h"

#include <exception>

namespace Nerra {

std::string DescribeCurrentException() {
   try {
      throw;
   } catch (const Halvek::Throwable& e) {
      return e.GetMessage().empty() ? e.what() : e.GetMessage();
   } catch (const Pellux::Lib::PelluxException& e) {
      return e.GetDetailedMessage();
   } catch (const std::exception& e) {
      return e.what();
   } catch (...) {
      return "unknown exception";
   }
}

} // namespace Nerra
