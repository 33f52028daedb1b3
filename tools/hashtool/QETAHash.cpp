#include "QETAHash.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Texts.h"
#include "Utils.h"
#include "gost/hash32.h"
#include "gost/hash3411.h"
#include "gost/uzmake.h"

namespace {

constexpr size_t kPathMax = 4095;
// Directory levels below an entry. Loops are caught by the ancestor set; this
// only bounds the recursion.
constexpr size_t kMaxDepth = 1024;

// One digest is open at a time; files stream through one buffer.
Hash32Context hcontext_94;
Hash3411Context hcontext_2012;
uint8_t HASH32filebuf[0xFF00];

// Feeds bytes into the open digest of `algorithm`.
void Feed(int algorithm, const void* data, size_t len) {
    if (algorithm == kAlgGost94) {
        Hash32(&hcontext_94, static_cast<const uint8_t*>(data), static_cast<uint32_t>(len));
    } else {
        Hash3411(&hcontext_2012, static_cast<const uint8_t*>(data), static_cast<int32_t>(len));
    }
}

// Feeds a file's bytes, whole buffers of HASH32filebuf at a time, until a
// buffer comes back short. `fill` reads up to n bytes into the buffer and
// returns how many, or -1 on a read error.
template <typename Fill>
int FeedBuffers(int algorithm, Fill fill) {
    for (;;) {
        const ssize_t got = fill(HASH32filebuf, sizeof HASH32filebuf);
        if (got < 0) {
            // The digest would cover only part of the file.
            return kHashDataReadError;
        }
        if (got > 0) {
            Feed(algorithm, HASH32filebuf, static_cast<size_t>(got));
        }
        if (static_cast<size_t>(got) < sizeof HASH32filebuf) {
            return kHashOk;
        }
    }
}

// Reads up to n bytes from fd, as fread would: short only at the file's end.
ssize_t ReadFull(int fd, uint8_t* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = read(fd, buf + done, n - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// What became of one path; the walk warns about the middle four.
enum class Outcome {
    kHashed,
    kNotFound,
    kNotRegular,  // a FIFO, socket or device
    kLoop,        // a directory already on the current path
    kTooDeep,
    kReadError,
    kNoMemory,
};

int ResultOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::kHashed:
            return kHashOk;
        case Outcome::kReadError:
            return kHashDataReadError;
        default:
            return kHashDataOpenError;
    }
}

struct DirId {
    dev_t dev;
    ino_t ino;
};

// The directories on the path from the entry down to the member being hashed.
struct Walk {
    std::vector<DirId> ancestors;
};

// `dir` "/" `name`, cut to kPathMax characters.
std::string JoinPath(const char* dir, const char* name) {
    std::string path(dir, strnlen(dir, kPathMax));
    if (path.size() < kPathMax) {
        path.push_back('/');
    }
    path.append(name, std::min(strlen(name), kPathMax - path.size()));
    return path;
}

template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    memcpy(field, text.data(), n);
    field[n] = '\0';
}

enum class Kind { kNone, kFile, kDirectory, kOther };

struct Opened {
    Kind kind = Kind::kNone;
    int fd = -1;
    struct stat st {};
};

// Opens a path as a file or a directory, following symbolic links. Anything
// else is reported without being opened, so that a FIFO cannot block the run
// and a device is never touched.
Opened OpenPath(const std::string& path) {
    Opened opened;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return opened;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        opened.kind = Kind::kOther;
        return opened;
    }
    // Non-blocking in case the path was replaced by a FIFO since the stat;
    // reads of regular files ignore the flag.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return opened;
    }
    if (fstat(fd, &opened.st) != 0) {
        close(fd);
        return opened;
    }
    if (S_ISREG(opened.st.st_mode)) {
        opened.kind = Kind::kFile;
    } else if (S_ISDIR(opened.st.st_mode)) {
        opened.kind = Kind::kDirectory;
    } else {
        close(fd);
        opened.kind = Kind::kOther;
        return opened;
    }
    opened.fd = fd;
    return opened;
}

Outcome Step(HashEntry* entry, Walk* walk);

void WarnNameOnly(Outcome outcome, const HashEntry& member) {
    const char* text = texts::kWarnCannotOpen;
    if (outcome == Outcome::kNotRegular) {
        text = texts::kWarnNotRegular;
    } else if (outcome == Outcome::kLoop) {
        text = texts::kWarnLoop;
    } else if (outcome == Outcome::kTooDeep) {
        text = texts::kWarnTooDeep;
    }
    fflush(stdout);
    fprintf(stderr, "%s\"%s\"\n", CNV_ENC(text),
            JoinPath(member.StartDir, member.FileName).c_str());
}

// Feeds the members of an open directory in name order. Takes over `fd`.
Outcome WalkDirectory(HashEntry* entry, const Opened& opened, Walk* walk) {
    DIR* dir = fdopendir(opened.fd);
    if (dir == nullptr) {
        close(opened.fd);
        return Outcome::kNotFound;
    }
    std::vector<std::string> names;
    try {
        while (const dirent* member = readdir(dir)) {
            const char* name = member->d_name;
            if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0) {
                names.emplace_back(name, strnlen(name, kPathMax));
            }
        }
    } catch (const std::bad_alloc&) {
        closedir(dir);
        return Outcome::kNoMemory;
    }
    closedir(dir);
    if (names.empty()) {
        return Outcome::kHashed;
    }
    // std::string orders by unsigned bytes, a prefix first.
    std::sort(names.begin(), names.end());

    std::unique_ptr<HashEntry> member(new (std::nothrow) HashEntry);
    if (member == nullptr) {
        return Outcome::kNoMemory;
    }
    *member = *entry;
    CopyText(member->StartDir, JoinPath(entry->StartDir, entry->FileName));

    walk->ancestors.push_back({opened.st.st_dev, opened.st.st_ino});
    char cp1251[sizeof member->FileName];
    Outcome outcome = Outcome::kHashed;
    for (const std::string& name : names) {
        member->Size = 0;
        CopyText(member->FileName, name);
        if (entry->Algorithm == kAlgGost94) {
            zorv_UTF8Towin1251(member->FileName, cp1251, sizeof cp1251);
            Feed(kAlgGost94, cp1251, strlen(cp1251));
        } else {
            Feed(entry->Algorithm, name.data(), name.size());
        }
        const Outcome memberOutcome = Step(member.get(), walk);
        if (memberOutcome == Outcome::kReadError || memberOutcome == Outcome::kNoMemory) {
            outcome = memberOutcome;
            break;
        }
        if (memberOutcome != Outcome::kHashed) {
            WarnNameOnly(memberOutcome, *member);
        }
        entry->Size += member->Size;
    }
    walk->ancestors.pop_back();
    return outcome;
}

Outcome HashOpened(HashEntry* entry, const Opened& opened, Walk* walk) {
    if (opened.kind == Kind::kDirectory) {
        const bool onPath =
            std::any_of(walk->ancestors.begin(), walk->ancestors.end(), [&](const DirId& id) {
                return id.dev == opened.st.st_dev && id.ino == opened.st.st_ino;
            });
        if (onPath || walk->ancestors.size() >= kMaxDepth) {
            close(opened.fd);
            return onPath ? Outcome::kLoop : Outcome::kTooDeep;
        }
        return WalkDirectory(entry, opened, walk);
    }
    // A regular file, read straight from its descriptor with the length
    // fstat gave at opening: a small file of a tree costs no stream and no
    // seeks, only its reads.
    entry->Size = std::max<off_t>(opened.st.st_size, 0);
    int result = kHashOk;
    if (entry->Size != 0) {
        const int fd = opened.fd;
        result = FeedBuffers(entry->Algorithm,
                             [fd](uint8_t* buf, size_t n) { return ReadFull(fd, buf, n); });
    }
    close(opened.fd);
    return result == kHashDataReadError ? Outcome::kReadError : Outcome::kHashed;
}

Outcome Step(HashEntry* entry, Walk* walk) {
    Opened opened = OpenPath(JoinPath(entry->StartDir, entry->FileName));
    if (opened.fd < 0 && entry->StartDir[0] != '/' && execdir[0] != '\0') {
        const std::string inProgramDir =
            JoinPath(JoinPath(execdir, entry->StartDir).c_str(), entry->FileName);
        Opened second = OpenPath(inProgramDir);
        if (second.fd >= 0) {
            opened = second;
            if (entry->HashFilePath[0] != '/') {
                CopyText(entry->HashFilePath, JoinPath(execdir, entry->HashFilePath));
            }
        }
    }
    if (opened.fd < 0) {
        return opened.kind == Kind::kOther ? Outcome::kNotRegular : Outcome::kNotFound;
    }
    return HashOpened(entry, opened, walk);
}

}  // namespace

int CalcQETAHashFile(HashEntry* entry, FILE* file) {
    if (entry == nullptr || file == nullptr) {
        return kHashDataOpenError;
    }
    off_t length = 0;
    if (fseeko(file, 0, SEEK_END) == 0) {
        length = std::max<off_t>(ftello(file), 0);
    }
    rewind(file);
    entry->Size = length;
    if (length == 0) {
        return kHashOk;
    }
    return FeedBuffers(entry->Algorithm, [file](uint8_t* buf, size_t n) -> ssize_t {
        const size_t got = fread(buf, 1, n, file);
        return ferror(file) ? -1 : static_cast<ssize_t>(got);
    });
}

int CalcQETAHashStep(HashEntry* entry) {
    if (entry == nullptr) {
        return kHashDataOpenError;
    }
    Walk walk;
    try {
        return ResultOf(Step(entry, &walk));
    } catch (const std::bad_alloc&) {
        return kHashDataOpenError;
    }
}

int CalcQETAHash(HashEntry* entry) {
    if (entry == nullptr) {
        return kHashDataOpenError;
    }
    const bool gost94 = entry->Algorithm == kAlgGost94;
    if (gost94) {
        Hash32Open(&hcontext_94, f2009uz);
    } else {
        Hash3411Open(&hcontext_2012);
    }
    entry->Size = 0;
    const int result = CalcQETAHashStep(entry);
    if (gost94) {
        Hash32Close(&hcontext_94, entry->Hash);
    } else {
        Hash3411Close(&hcontext_2012, entry->Hash);
    }
    return result;
}
