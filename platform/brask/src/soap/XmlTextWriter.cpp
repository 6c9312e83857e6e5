/*
 * Builds XML text in a buffer and passes it to the target writer in chunks. An element is made by
 * OpenStart, then its attributes, then the closing of the start tag, content and End; the caller
 * keeps that order and the nesting right. Element names get the common prefix, and text and
 * attribute values are escaped on the way.
 */
#include "XmlTextWriter.h"

#include "SoapFault.h"

namespace Brask {
namespace Soap {

namespace {

// Per byte: 0 copies as it is, 1 escapes, 2 cannot be carried at all.
struct EscapeTable {
   unsigned char text[256];
   unsigned char attribute[256];
   constexpr EscapeTable() : text(), attribute() {
      // Refuses all control characters first; the loops below then readmit tab, line feed and
      // carriage return, so the order matters.
      for (int c = 0; c < 0x20; ++c) {
         text[c] = 2;
         attribute[c] = 2;
      }
      for (unsigned char c : {'\t', '\n'}) {
         text[c] = 0;
      }
      text[static_cast<unsigned char>('\r')] = 1;  // a raw CR would become LF in a reader's line-end handling
      // An XML reader turns raw tabs and line ends in attributes into spaces, so they are written
      // as character references. The quote is escaped because it delimits the value.
      for (unsigned char c : {'\t', '\n', '\r', '"'}) {
         attribute[c] = 1;
      }
      for (unsigned char c : {'&', '<', '>'}) {
         text[c] = 1;
         attribute[c] = 1;
      }
   }
};
constexpr EscapeTable kEscapes;

const char* EscapeOf(char c) {
   switch (c) {
   case '&': return "&amp;";
   case '<': return "&lt;";
   case '>': return "&gt;";
   case '"': return "&quot;";
   case '\t': return "&#9;";
   case '\n': return "&#10;";
   // Carriage return is the only other byte the tables mark for escaping.
   default: return "&#13;";
   }
}

} // namespace

// Replaces the bytes XML cannot carry with '?', keeping the length.
std::string Printable(std::string_view text) {
   std::string out(text);
   for (char& c : out) {
      if (kEscapes.text[static_cast<unsigned char>(c)] == 2) {
         c = '?';
      }
   }
   return out;
}

XmlTextWriter::XmlTextWriter(Halvek::Writer* target) : _target(target) { _buffer.reserve(kFlushBytes + 1024); }

XmlTextWriter::~XmlTextWriter() = default;

void XmlTextWriter::Name(std::string_view name) {
   if (!_prefix.empty()) {
      _buffer += _prefix;
      _buffer += ':';
   }
   _buffer.append(name.data(), name.size());
}

void XmlTextWriter::OpenStart(std::string_view name) {
   // Checked before the new tag is added, so a large document does not pile up in memory.
   FlushIfFull();
   // Remembered so that a fault in Escaped can name the element.
   _context = name;
   _buffer += '<';
   Name(name);
}

// The name is written as given, without the element prefix, so callers pass "xsi:type" in full.
void XmlTextWriter::Attribute(std::string_view name, std::string_view value) {
   _buffer += ' ';
   _buffer.append(name.data(), name.size());
   _buffer += "=\"";
   Escaped(value, true);
   _buffer += '"';
}

void XmlTextWriter::End(std::string_view name) {
   _buffer += "</";
   Name(name);
   _buffer += '>';
}

void XmlTextWriter::Text(std::string_view text) {
   Escaped(text, false);
   FlushIfFull();
}

void XmlTextWriter::Escaped(std::string_view text, bool inAttribute) {
   const unsigned char* table = inAttribute ? kEscapes.attribute : kEscapes.text;
   const char* run = text.data();
   const char* end = text.data() + text.size();
   // Copies unescaped stretches in one piece: for "a<b" it appends "a", then "&lt;", and the final
   // append adds "b".
   for (const char* p = run; p != end; ++p) {
      unsigned char kind = table[static_cast<unsigned char>(*p)];
      if (kind == 0) {
         continue;
      }
      if (kind == 2) {
         ThrowSoapFault("text of '" + std::string(_context) + "' holds a character that XML cannot carry");
      }
      _buffer.append(run, p);
      _buffer += EscapeOf(*p);
      run = p + 1;
   }
   _buffer.append(run, end);
}

void XmlTextWriter::Flush() {
   if (!_buffer.empty()) {
      _target->Write(_buffer.data(), _buffer.size());
      _buffer.clear();
   }
}

} // namespace Soap
} // namespace Brask
