/* The floor for the statistics queries: a plain loop of sqlite3_prepare_v2, sqlite3_step and
 * sqlite3_column_text that builds the results the query module builds, natively.
 *
 *   bench_perfquery_c_loop --db FILE --sql SQL [--entity INTERVAL | --read-only] [--cpu] [--repeat N]
 *
 * prints the best time of N runs in seconds and the number of pieces built. --read-only only
 * steps every row and reads every column as text, and builds nothing. --cpu times the thread's
 * CPU time instead of the wall clock (steadier on a busy machine). Without --db it
 * makes a table of 100000 rows in a temporary file and times a query over it. */
#include <sqlite3.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

struct Text {
   char* data;
   size_t length;
   size_t capacity;
};

static void Append(struct Text* text, const char* data, size_t length) {
   if (text->length + length + 1 > text->capacity) {
      size_t capacity = text->capacity ? text->capacity : 64;
      while (text->length + length + 1 > capacity) {
         capacity *= 2;
      }
      text->data = realloc(text->data, capacity);
      if (text->data == NULL) {
         abort();
      }
      text->capacity = capacity;
   }
   memcpy(text->data + text->length, data, length);
   text->length += length;
   text->data[text->length] = '\0';
}

/* The pieces of a comma-joined text, as the module hands them to Python. */
struct Pieces {
   const char** starts;
   size_t* lengths;
   size_t count;
};

static void Split(const struct Text* text, struct Pieces* pieces) {
   size_t count = 1;
   for (size_t i = 0; i < text->length; ++i) {
      count += text->data[i] == ',';
   }
   pieces->starts = malloc(count * sizeof *pieces->starts);
   pieces->lengths = malloc(count * sizeof *pieces->lengths);
   pieces->count = count;
   const char* begin = text->data ? text->data : "";
   const char* end = begin + text->length;
   for (size_t i = 0; i < count; ++i) {
      const char* comma = memchr(begin, ',', (size_t)(end - begin));
      const char* stop = comma ? comma : end;
      pieces->starts[i] = begin;
      pieces->lengths[i] = (size_t)(stop - begin);
      begin = stop + 1;
   }
}

static clockid_t gClock = CLOCK_MONOTONIC;

static double Now(void) {
   struct timespec ts;
   clock_gettime(gClock, &ts);
   return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* The statement of the query on its own connection; exits on a failure. */
static sqlite3_stmt* Prepare(const char* path, const char* sql, sqlite3** db) {
   if (sqlite3_open_v2(path, db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK) {
      fprintf(stderr, "cannot open %s\n", path);
      exit(1);
   }
   sqlite3_stmt* statement = NULL;
   if (sqlite3_prepare_v2(*db, sql, -1, &statement, NULL) != SQLITE_OK) {
      fprintf(stderr, "cannot prepare: %s\n", sqlite3_errmsg(*db));
      exit(1);
   }
   return statement;
}

/* One query that only reads: every row stepped, every column read as text. Returns the
 * number of values read. */
static size_t ReadOnce(const char* path, const char* sql) {
   sqlite3* db = NULL;
   sqlite3_stmt* statement = Prepare(path, sql, &db);
   const int columns = sqlite3_column_count(statement);
   size_t read = 0;
   while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) {
         read += sqlite3_column_text(statement, c) != NULL;
      }
   }
   sqlite3_finalize(statement);
   sqlite3_close(db);
   return read;
}

/* One query; entityInterval > 0 builds the entity form (sample times, always a comma between
 * rows), else the plain form (a comma only after a non-empty text). Returns the pieces built. */
static size_t RunOnce(const char* path, const char* sql, int entityInterval) {
   sqlite3* db = NULL;
   sqlite3_stmt* statement = Prepare(path, sql, &db);
   const int columns = sqlite3_column_count(statement);
   struct Text* texts = calloc((size_t)columns, sizeof *texts);
   size_t rows = 0;
   while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) {
         const char* value = (const char*)sqlite3_column_text(statement, c);
         if (entityInterval > 0 && c == 0) {
            char when[80];
            const time_t seconds = (time_t)(value ? strtoll(value, NULL, 10) : 0) * entityInterval;
            struct tm calendar;
            gmtime_r(&seconds, &calendar);
            const size_t length = strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &calendar);
            if (rows > 0) {
               Append(&texts[c], ",", 1);
            }
            Append(&texts[c], when, length);
            continue;
         }
         if (entityInterval > 0 ? rows > 0 : texts[c].length > 0) {
            Append(&texts[c], ",", 1);
         }
         if (value != NULL) {
            Append(&texts[c], value, strlen(value));
         }
      }
      ++rows;
   }
   sqlite3_finalize(statement);
   sqlite3_close(db);
   size_t built = 0;
   for (int c = 0; c < columns; ++c) {
      struct Pieces pieces;
      Split(&texts[c], &pieces);
      built += pieces.count;
      free(pieces.starts);
      free(pieces.lengths);
      free(texts[c].data);
   }
   free(texts);
   return built;
}

static void MakeTable(const char* path, int rows) {
   sqlite3* db = NULL;
   sqlite3_open(path, &db);
   sqlite3_exec(db, "CREATE TABLE stats(t INTEGER, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9); BEGIN;", NULL, NULL, NULL);
   sqlite3_stmt* insert = NULL;
   sqlite3_prepare_v2(db, "INSERT INTO stats VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert, NULL);
   for (int r = 0; r < rows; ++r) {
      sqlite3_bind_int(insert, 1, r);
      for (int c = 0; c < 10; ++c) {
         sqlite3_bind_int(insert, c + 2, r * 10 + c);
      }
      sqlite3_step(insert);
      sqlite3_reset(insert);
   }
   sqlite3_finalize(insert);
   sqlite3_exec(db, "COMMIT;", NULL, NULL, NULL);
   sqlite3_close(db);
}

int main(int argc, char** argv) {
   const char* path = NULL;
   const char* sql = "SELECT t, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9 FROM stats";
   int entityInterval = 0;
   int readOnly = 0;
   int repeat = 3;
   for (int i = 1; i < argc; ++i) {
      if (strcmp(argv[i], "--read-only") == 0) {
         readOnly = 1;
         continue;
      }
      if (strcmp(argv[i], "--cpu") == 0) {
         gClock = CLOCK_THREAD_CPUTIME_ID;
         continue;
      }
      if (i + 1 >= argc) {
         break;
      }
      if (strcmp(argv[i], "--db") == 0) {
         path = argv[++i];
      } else if (strcmp(argv[i], "--sql") == 0) {
         sql = argv[++i];
      } else if (strcmp(argv[i], "--entity") == 0) {
         entityInterval = atoi(argv[++i]);
      } else if (strcmp(argv[i], "--repeat") == 0) {
         repeat = atoi(argv[++i]);
      }
   }
   char scratch[] = "/tmp/bench-perfquery-XXXXXX";
   if (path == NULL) {
      const int fd = mkstemp(scratch);
      if (fd < 0) {
         return 1;
      }
      close(fd);
      unlink(scratch);
      MakeTable(scratch, 100000);
      path = scratch;
   }
   double best = 1e30;
   size_t built = 0;
   for (int i = 0; i < (repeat > 0 ? repeat : 1); ++i) {
      const double start = Now();
      built = readOnly ? ReadOnce(path, sql) : RunOnce(path, sql, entityInterval);
      const double elapsed = Now() - start;
      best = elapsed < best ? elapsed : best;
   }
   if (path == scratch) {
      unlink(scratch);
      printf("plain C loop over 100000 rows of 10 metrics: best %.6f s, %zu pieces\n", best, built);
      return 0;
   }
   printf("%.6f %zu\n", best, built);
   return 0;
}
