#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace QuarnPerfQuery {

// One column of a plain query as the pieces Python gets: every value in row order, split at
// its commas, where empty values before the column's first non-empty one leave no piece and a
// column without any piece reads as one empty piece. The pieces are counted and the bytes
// checked for ASCII as the values are read, so that building the result goes over the bytes
// once, piece by piece, without counting them first.
class ColumnPieces {
public:
   // `value` is null for SQL NULL, which counts as an empty value.
   void Add(const char* value);

   std::size_t Count() const { return _count == 0 ? 1 : _count; }
   // Whether every piece is ASCII, so that it can be copied into a string without decoding.
   bool IsAscii() const { return _high < 0x80; }

   // The pieces in order; Next is called Count() times.
   class Reader {
   public:
      explicit Reader(const ColumnPieces& column)
         : _next(column._bytes.data()), _end(column._bytes.data() + column._bytes.size()) {}
      std::string_view Next() {
         const char* const start = _next;
         const char* const comma = static_cast<const char*>(std::memchr(start, ',', _end - start));
         if (comma == nullptr) {
            return {};  // the one empty piece of a column without any
         }
         _next = comma + 1;
         return {start, static_cast<std::size_t>(comma - start)};
      }

   private:
      const char* _next;
      const char* _end;
   };

private:
   std::string _bytes;       // the values from the first non-empty one on, each followed by a comma
   std::size_t _count = 0;   // the commas in _bytes
   unsigned char _high = 0;  // every byte of the values or-ed together
};

} // namespace QuarnPerfQuery
