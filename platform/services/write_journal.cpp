#include "platform/services/write_journal.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>

#include "platform/engine/files.h"
#include "platform/engine/log.h"
#include "platform/services/remote_protocol.h"

namespace platform {

using nlohmann::json;

namespace {

// A journal larger than this is not read (nor are longer lines): its writes
// would not fit the client's queue anyway.
constexpr size_t kMaxJournalBytes = 256u << 20;
constexpr size_t kMaxAccountBytes = 128;

std::string Why(const char* what, const std::filesystem::path& file, int err) {
    return std::string(what) + " " + file.string() + ": " + std::strerror(err);
}

// A write record's request, checked as the server would check the frame.
bool ReadRequest(const json& request, json& out) {
    if (!request.is_object()) return false;
    json framed = request;
    framed["id"] = 1;
    wire::Request parsed;
    if (!wire::ParseRequest(framed.dump(), parsed).empty() || !wire::IsWrite(parsed.op)) return false;
    out = wire::EncodeRequest(parsed);
    out.erase("id");
    return true;
}

}  // namespace

std::filesystem::path WriteJournal::FileFor(const std::filesystem::path& folder, const std::string& url) {
    unsigned char hash[8];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(url.data()), url.size(), nullptr, 0);
    char hex[2 * sizeof hash + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return folder / (std::string("cloud-journal-") + hex);
}

std::unique_ptr<WriteJournal> WriteJournal::Open(const std::filesystem::path& file, std::string& error) {
    std::unique_ptr<WriteJournal> j(new WriteJournal());
    j->file = file;
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    // The lock lives on a file of its own: compaction renames a new journal
    // over the old one, which would drop a lock held on the journal itself.
    const std::filesystem::path lockFile = file.string() + ".lock";
    j->lockFd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (j->lockFd < 0) {
        error = Why("cannot open", lockFile, errno);
        return nullptr;
    }
    if (::flock(j->lockFd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "another run holds " + file.string() : Why("cannot lock", lockFile, errno);
        return nullptr;
    }

    // What an earlier run left: its open writes, in order.
    if (std::optional<std::string> text = ReadFile(file, kMaxJournalBytes)) {
        std::istringstream lines(*text);
        std::string line;
        std::set<std::string> problems;
        while (std::getline(lines, line)) {
            if (line.empty()) continue;
            const json record = json::parse(line, nullptr, false);
            if (!record.is_object()) {
                problems.insert("a record that is not JSON (a torn last line is expected after a kill)");
                continue;
            }
            if (auto a = record.find("a"); a != record.end() && a->is_number_unsigned()) {
                j->open.erase(a->get<uint64_t>());
                continue;
            }
            auto w = record.find("w");
            auto account = record.find("account");
            Entry e;
            if (w == record.end() || !w->is_number_unsigned() || account == record.end() || !account->is_string() ||
                account->get_ref<const std::string&>().size() > kMaxAccountBytes || !record.contains("request") ||
                !ReadRequest(record["request"], e.request)) {
                problems.insert("a record that is not a write the server would take");
                continue;
            }
            e.seq = w->get<uint64_t>();
            e.account = account->get<std::string>();
            if (e.seq == 0 || e.seq >= wire::kMaxId || e.seq <= j->lastSeq) {
                problems.insert("a record out of order");
                continue;
            }
            j->lastSeq = e.seq;
            j->open.emplace(e.seq, std::move(e));
        }
        for (const std::string& p : problems) Log::Warning("cloud: the write journal " + file.string() + " holds " + p + "; skipped");
    } else if (std::filesystem::exists(file, ec)) {
        Log::Warning("cloud: the write journal " + file.string() + " cannot be read or is larger than " +
                     std::to_string(kMaxJournalBytes >> 20) + " MiB; its writes are not sent");
    }

    // Compacted to what is still open before anything is added.
    std::string kept;
    for (const auto& [seq, e] : j->open)
        kept += json{{"w", seq}, {"account", e.account}, {"request", e.request}}.dump() + "\n";
    if (FileResult written = WriteFileAtomic(file, kept, 0600); !written) {
        error = written.error;
        return nullptr;
    }
    j->fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (j->fd < 0) {
        error = Why("cannot open", file, errno);
        return nullptr;
    }
    return j;
}

WriteJournal::~WriteJournal() {
    if (fd >= 0) ::close(fd);
    if (lockFd >= 0) ::close(lockFd);
}

bool WriteJournal::Append(const std::string& line) {
    // One write(2) per record: a kill leaves it whole or torn at the end, never interleaved.
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!failedOnce) Log::Error("cloud: " + Why("cannot write the write journal", file, errno));
            failedOnce = true;
            // A partial record must not glue itself to the next one.
            if (done > 0) (void)!::write(fd, "\n", 1);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

uint64_t WriteJournal::Add(const std::string& account, const json& request) {
    std::lock_guard lock(mutex);
    const uint64_t seq = lastSeq + 1;
    json stored = request;
    stored.erase("id");
    if (!Append(json{{"w", seq}, {"account", account}, {"request", stored}}.dump() + "\n")) return 0;
    lastSeq = seq;
    open.emplace(seq, Entry{seq, account, std::move(stored)});
    taken.insert(seq);  // on its way already
    return seq;
}

void WriteJournal::Settle(uint64_t seq) {
    std::lock_guard lock(mutex);
    if (open.erase(seq) == 0) return;
    taken.erase(seq);
    if (open.empty()) {
        // Nothing open: the file starts over (a crash here leaves settled records, which read as settled).
        if (::ftruncate(fd, 0) == 0) return;
    }
    Append(json{{"a", seq}}.dump() + "\n");
}

std::vector<WriteJournal::Entry> WriteJournal::TakeOpen(const std::string& account) {
    std::lock_guard lock(mutex);
    // Newest first: a later set, timestamp or remove of a path makes the
    // earlier writes of that path moot, whether it is open or on its way.
    std::set<std::string> replaced;
    std::vector<Entry> kept;
    std::vector<uint64_t> moot;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        const Entry& e = it->second;
        if (e.account != account) continue;
        const std::string path = e.request.value("path", std::string());
        const bool onItsWay = taken.count(e.seq) > 0;
        if (!onItsWay && replaced.count(path)) {
            moot.push_back(e.seq);
            continue;
        }
        const std::string op = e.request.value("op", std::string());
        if (op == wire::OpName(wire::Op::Set) || op == wire::OpName(wire::Op::Timestamp) ||
            op == wire::OpName(wire::Op::Remove))
            replaced.insert(path);
        if (!onItsWay) kept.push_back(e);
    }
    for (const Entry& e : kept) taken.insert(e.seq);
    std::reverse(kept.begin(), kept.end());
    for (uint64_t seq : moot) {
        open.erase(seq);
        Append(json{{"a", seq}}.dump() + "\n");
    }
    return kept;
}

size_t WriteJournal::OpenCount() const {
    std::lock_guard lock(mutex);
    return open.size();
}

}  // namespace platform
