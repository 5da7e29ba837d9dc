#pragma once
// Where a unit's record waits when its store or file cannot take it: a JSON-lines file per target
// under $XDG_STATE_HOME/burnix/spool (else ~/.local/state/burnix/spool), written durably. The
// program that next opens the same target writes what waits there first, oldest first, and
// `burnix report` says how many records still wait.
#include "store/production_record.h"

#include <cstddef>
#include <string>

namespace burnix {

class RecordSpool {
public:
    // The spool of records meant for `target`: a store's name without its password, or the absolute
    // path of a record file. The folder is made on first use.
    explicit RecordSpool(std::string target);

    const std::string& path() const { return path_; }
    const std::string& target() const { return target_; }

    // Keeps the record until it can be written. Throws StoreError.
    void keep(const ProductionRecord& record);
    // How many records wait (0 when none, or the spool cannot be read).
    size_t waiting() const;
    // Writes what waits into `sink`, oldest first, and takes it out of the spool; stops at the first
    // record the sink refuses (it stays, with those after it). Returns how many were written. One
    // process at a time flushes a spool. Throws StoreError when the spool cannot be read or rewritten.
    size_t flush(RecordSink& sink);

    // The spool folder for this user.
    static std::string folder();
    // The spool of a production store (named by its URL without the password) and of a record file
    // (named by its absolute path): both programs name them alike, so either writes what waits.
    static RecordSpool forStore(const std::string& url);
    static RecordSpool forFile(const std::string& path);

private:
    std::string target_;
    std::string path_;
};

}  // namespace burnix
