#pragma once

#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"

#include <cstddef>
#include <string>

namespace Halvek {

// A sink of bytes. Releasing the last reference flushes and closes it.
class Writer : public ObjectImpl {
public:
   virtual void Write(const char* data, std::size_t length) = 0;
   virtual void Flush() = 0;
   void Write(const std::string& text) { Write(text.data(), text.size()); }
};

class StringWriter : public Writer {
public:
   void Write(const char* data, std::size_t length) override { _text.append(data, length); }
   using Writer::Write;
   void Flush() override {}
   // Prepares room for the given number of bytes.
   void Reserve(std::size_t bytes) { _text.reserve(bytes); }
   const std::string& GetString() const noexcept { return _text; }

private:
   std::string _text;
};

Ref<StringWriter> CreateStringWriter();
// Collects writes in a buffer of `bufferSize` bytes and passes them on in whole buffers.
Ref<Writer> CreateBufferedWriter(Writer* target, std::size_t bufferSize);

} // namespace Halvek
