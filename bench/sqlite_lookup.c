/* The console lookup's query over the benchmark's SQLite database, as a
 * small C program, for timing beside `velmor NAME` as whole processes:
 * opens adrdat.sqlite in the current directory, selects the records whose
 * name key begins with the search text (argv[1]) in name-key order, and
 * prints their non-empty Matchcode, Name, Vorname and Geburtstag lines and
 * an empty line, as the lookup does with the default field selection. */
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

static void line(const unsigned char* rec, int at, int size) {
    const unsigned char* end = memchr(rec + at, 0, (size_t)size);
    const size_t n = end ? (size_t)(end - (rec + at)) : (size_t)size;
    if (n > 0) {
        fwrite(rec + at, 1, n, stdout);
        fputc('\n', stdout);
    }
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    sqlite3* db = NULL;
    if (sqlite3_open_v2("adrdat.sqlite", &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) return 1;
    sqlite3_stmt* s = NULL;
    if (sqlite3_prepare_v2(db, "SELECT rec FROM adr WHERE namekey >= ?1 ORDER BY namekey", -1, &s, NULL) != SQLITE_OK)
        return 1;
    const size_t length = strlen(argv[1]);
    sqlite3_bind_blob(s, 1, argv[1], (int)length, SQLITE_STATIC);
    while (sqlite3_step(s) == SQLITE_ROW) {
        const unsigned char* rec = sqlite3_column_blob(s, 0);
        if (rec == NULL || sqlite3_column_bytes(s, 0) != 1191 || memcmp(rec + 620, argv[1], length) != 0) break;
        line(rec, 0, 40);
        line(rec, 40, 40);
        line(rec, 80, 40);
        line(rec, 120, 11);
        fputc('\n', stdout);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return 0;
}
