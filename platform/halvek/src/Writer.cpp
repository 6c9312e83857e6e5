/*
 * Creates string writers and buffered writers. A buffered writer gathers bytes until its capacity
 * is reached, then hands them to its target in one call; Flush and the destructor hand over a
 * partly filled buffer too.
 */
#include "halvek/Writer.h"

#include "halvek/Logger.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace Halvek {

namespace {

class BufferedWriter : public Writer {
public:
   BufferedWriter(Writer* target, std::size_t bufferSize) : _target(target) {
      // At least one byte of capacity is needed: with none, the loop in Write would never make
      // progress.
      _buffer.reserve(bufferSize > 0 ? bufferSize : 1);
      _capacity = bufferSize > 0 ? bufferSize : 1;
   }
   // A destructor must not throw (it also runs while an earlier write failure unwinds):
   // bytes that cannot be passed on now are reported and dropped.
   ~BufferedWriter() override {
      try {
         FlushBuffer();
      } catch (const std::exception& e) {
         Service::Logger::sDefaultLogger->Log(Service::kLogError, "Buffered writer dropped %1 bytes on release: %2",
                                              _buffer.size(), e.what());
      } catch (...) {
         Service::Logger::sDefaultLogger->Log(Service::kLogError, "Buffered writer dropped %1 bytes on release",
                                              _buffer.size());
      }
   }

   using Writer::Write;
   // With a capacity of 4, "hello " passes on "hell" and holds "o ". After a failed target write
   // the buffer is still full, so the next call copies nothing at first and retries the held bytes
   // before it takes new ones.
   void Write(const char* data, std::size_t length) override {
      while (length > 0) {
         const std::size_t room = _capacity - _buffer.size();
         const std::size_t chunk = std::min(room, length);
         _buffer.insert(_buffer.end(), data, data + chunk);
         data += chunk;
         length -= chunk;
         if (_buffer.size() == _capacity) {
            FlushBuffer();
         }
      }
   }

   void Flush() override {
      FlushBuffer();
      _target->Flush();
   }

private:
   void FlushBuffer() {
      if (!_buffer.empty()) {
         // The buffer is cleared only once the target has returned; if it throws, the bytes stay
         // for a retry or for the destructor's report.
         _target->Write(_buffer.data(), _buffer.size());
         _buffer.clear();
      }
   }

   Ref<Writer> _target;
   std::vector<char> _buffer;
   std::size_t _capacity;
};

} // namespace

Ref<StringWriter> CreateStringWriter() {
   return Ref<StringWriter>(new StringWriter());
}

Ref<Writer> CreateBufferedWriter(Writer* target, std::size_t bufferSize) {
   return Ref<Writer>(new BufferedWriter(target, bufferSize));
}

} // namespace Halvek
