#pragma once
// The production record of one station: a file of JSON lines, one record per line, appended to by any
// number of threads and processes at once.
//
// Each record goes out in one write(2) on a descriptor opened with O_APPEND, so lines from different
// writers never interleave, and is flushed to disk (fdatasync) before append() returns. A line cut off
// by a killed process stays a line of its own: the next record starts on a fresh line. Readers skip
// lines that are not records (see fromJsonLine), and blank ones.
#include "store/production_record.h"

#include <mutex>
#include <string>

namespace burnix {

class RecordFile : public RecordSink {
public:
    // Opens (creating with mode 0666 less the umask, so that a umask of 002 lets the operators' group
    // append too) the file for appending. Throws StoreError when it cannot: "cannot write production
    // record /x/prod.jsonl: Permission denied".
    explicit RecordFile(std::string path);
    ~RecordFile() override;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Throws StoreError when the record could not be written whole or flushed (disk full, I/O error).
    void append(const ProductionRecord& record) override;

    const std::string& path() const { return path_; }

private:
    void writeWhole(const std::string& line);

    std::string path_;
    int fd_ = -1;
    bool regular_ = true;        // a pipe or terminal cannot be flushed to disk
    std::mutex mutex_;           // one write at a time from this object, so a short write is not split
    bool startNewLine_ = false;  // the file ended in a cut-off line when it was opened
};

}  // namespace burnix
