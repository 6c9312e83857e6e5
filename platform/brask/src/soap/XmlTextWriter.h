#pragma once

#include "halvek/Ref.h"
#include "halvek/Writer.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace Brask {
namespace Soap {

// Collects XML text and hands it to a writer in large pieces. Every text goes through
// one linear pass of escaping; a character that XML 1.0 cannot carry raises
// Brask::Fault::InvalidArgument naming the element it was meant for.
// The text with every character that XML cannot carry replaced by '?'.
std::string Printable(std::string_view text);

class XmlTextWriter {
public:
   explicit XmlTextWriter(Halvek::Writer* target);
   ~XmlTextWriter();
   XmlTextWriter(const XmlTextWriter&) = delete;
   XmlTextWriter& operator=(const XmlTextWriter&) = delete;

   // "<prefix:name"; the element's prefix is set once for the whole writer. The name stays
   // the context of fault texts until the next element starts.
   void OpenStart(std::string_view name);
   void Attribute(std::string_view name, std::string_view value);
   void CloseStart() { _buffer += '>'; }
   // "/>" in place of an empty element's end.
   void CloseEmpty() { _buffer += "/>"; }
   void End(std::string_view name);
   void Text(std::string_view text);
   // Text known to hold no character that needs escaping (numbers, booleans, base64).
   void RawText(std::string_view text) { _buffer.append(text.data(), text.size()); }
   // The buffer itself, for formatting numbers in place.
   std::string& Buffer() noexcept { return _buffer; }
   void Flush();

   void SetPrefix(std::string prefix) { _prefix = std::move(prefix); }
   // Names what is being written, for the fault text, where no element was started.
   void SetContext(std::string_view name) { _context = name; }

private:
   void Name(std::string_view name);
   void Escaped(std::string_view text, bool inAttribute);
   void FlushIfFull() {
      if (_buffer.size() >= kFlushBytes) {
         Flush();
      }
   }

   static constexpr std::size_t kFlushBytes = 16384;
   Halvek::Ref<Halvek::Writer> _target;
   std::string _buffer;
   std::string _prefix;
   std::string_view _context;
};

} // namespace Soap
} // namespace Brask
