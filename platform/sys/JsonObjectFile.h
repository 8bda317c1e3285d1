#pragma once
// One JSON object kept in a file that processes on one home share key by
// key (two apps, or the app and its widget). A change takes the file's lock
// (flock on "<file>.lock" beside it), reads the file again, changes its own
// keys in what it read and writes the whole atomically: a new file, flushed
// to the disk, renamed over the old one. So no process writes back a key
// another removed, or drops one another added. What others wrote is seen:
// every read checks the file (one lstat) and reads it again when another
// has taken its place, or it was written in place.
//
// Not thread-safe: the owner keeps its calls in one thread or under its own
// lock. Instances in one process lock against each other as processes do.
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace sys {

class JsonObjectFile {
public:
    // What becomes of a file that is no JSON object (or no regular file, or
    // larger than any kept here): kept as "<file>.corrupt" for inspection,
    // or left to be replaced by the next change. Either way the values
    // start empty.
    enum class Damaged { SetAside, Replace };

    // New files (and the lock file) get mode, whatever the umask.
    JsonObjectFile(std::string path, mode_t mode, Damaged damaged);
    ~JsonObjectFile();
    JsonObjectFile(const JsonObjectFile&) = delete;
    JsonObjectFile& operator=(const JsonObjectFile&) = delete;

    const std::string& path() const { return path_; }
    // Another file from now on, read afresh.
    void setPath(std::string path);

    // The object as the file holds it now (empty without a file).
    const nlohmann::json& values();
    // Reads the file again when it changed; false when it is there but
    // cannot be read (the values read before stay).
    bool refresh();
    // Changes the values: `edit` gets them as the file holds them under
    // the lock and answers whether it changed them; a change is written.
    // False when it could not be written: the change then holds in this
    // instance alone, until the file changes.
    bool change(const std::function<bool(nlohmann::json&)>& edit);

private:
    // What was read last: the file held open so that no new file can take
    // its inode number while it is known by it.
    struct Known {
        bool any = false;
        struct stat st {};
    };
    bool refreshLocked(bool haveLock);
    void damaged(const struct stat& st, const char* why, bool haveLock);
    void know(int fd, const struct stat& st);
    void forget();
    int lock();

    std::string path_;
    mode_t mode_;
    Damaged damagedFiles_;
    nlohmann::json values_ = nlohmann::json::object();
    Known known_;
    int held_ = -1;
};

}  // namespace sys
