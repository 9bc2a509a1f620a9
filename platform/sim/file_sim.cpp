// platform/file.h over byte vectors: the simulated PC's disk for crtfxcfg.
#include "platform/sim/file_sim.h"

#include <map>

#include "platform/file.h"

namespace {

struct SimFile {
    std::vector<uint8_t> bytes;
    SimFileFaults faults;
    std::vector<SimFileWrite> writes;
};

struct OpenFile {
    std::string name;
    uint32_t position = 0;
    bool open = false;
};

std::map<std::string, SimFile> files;
std::vector<OpenFile> handles;  // index = handle

SimFile *fileOf(FileHandle handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= handles.size() || !handles[handle].open) {
        return nullptr;
    }
    auto found = files.find(handles[handle].name);
    return found == files.end() ? nullptr : &found->second;
}

}  // namespace

void simFileReset() {
    files.clear();
    handles.clear();
}

void simFilePut(const std::string &name, const std::vector<uint8_t> &bytes,
                const SimFileFaults &faults) {
    files[name] = SimFile{bytes, faults, {}};
}

bool simFileExists(const std::string &name) {
    return files.count(name) != 0;
}

std::vector<uint8_t> simFileBytes(const std::string &name) {
    auto found = files.find(name);
    return found == files.end() ? std::vector<uint8_t>{} : found->second.bytes;
}

const std::vector<SimFileWrite> &simFileWrites(const std::string &name) {
    static const std::vector<SimFileWrite> none;
    auto found = files.find(name);
    return found == files.end() ? none : found->second.writes;
}

uint32_t simFileOpenHandles() {
    uint32_t count = 0;
    for (const OpenFile &handle : handles) {
        count += handle.open ? 1 : 0;
    }
    return count;
}

FileHandle fileOpenExisting(const char *name) {
    auto found = files.find(name);
    if (found == files.end() || found->second.faults.readOnly || handles.size() >= INT16_MAX) {
        return -1;
    }
    handles.push_back(OpenFile{name, 0, true});
    return static_cast<FileHandle>(handles.size() - 1);
}

int32_t fileSize(FileHandle handle) {
    SimFile *file = fileOf(handle);
    if (file == nullptr) {
        return -1;
    }
    if (file->faults.reportSize) {
        return file->faults.reportedSize;
    }
    return static_cast<int32_t>(file->bytes.size());
}

bool fileSeek(FileHandle handle, uint32_t offset) {
    if (fileOf(handle) == nullptr) {
        return false;
    }
    handles[handle].position = offset;  // past the end is allowed, as on a real disk
    return true;
}

int16_t fileReadByte(FileHandle handle) {
    SimFile *file = fileOf(handle);
    if (file == nullptr) {
        return -1;
    }
    uint32_t &position = handles[handle].position;
    if (position >= file->bytes.size()) {
        return -1;
    }
    return file->bytes[position++];
}

bool fileWriteByte(FileHandle handle, uint8_t value) {
    SimFile *file = fileOf(handle);
    if (file == nullptr) {
        return false;
    }
    uint32_t &position = handles[handle].position;
    uint32_t number = static_cast<uint32_t>(file->writes.size()) + 1;
    bool accepted = file->faults.refuseWritesFrom == 0 || number < file->faults.refuseWritesFrom;
    file->writes.push_back(SimFileWrite{position, value, accepted});
    if (!accepted) {
        return false;
    }
    if (position >= file->bytes.size()) {
        file->bytes.resize(position + 1, 0);  // a gap reads as zeros, as on a real disk
    }
    file->bytes[position++] = value;
    return true;
}

bool fileClose(FileHandle handle) {
    if (fileOf(handle) == nullptr) {
        return false;
    }
    handles[handle].open = false;
    return true;
}
