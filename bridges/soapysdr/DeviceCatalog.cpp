/*
 * Finds device modules in a folder by their file names and has each describe itself in JSON. The
 * scan reads the folder, derives a name from each file, loads the module just long enough to copy
 * its text, and parses that into an entry. A lookup by name runs the whole scan again, so nothing
 * is cached and a changed folder shows at the next call. A folder that does not open gives an
 * empty list, and a lookup in it throws.
 */
#include "DeviceCatalog.hpp"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#ifndef TOVAN_PLUGINS_FROM_MODULE
#error "TOVAN_PLUGINS_FROM_MODULE names the plug-in folder relative to this module's folder"
#endif

namespace tovansoapy {

namespace {

constexpr const char* PREFIX = "tovan_";
constexpr const char* SUFFIX = "_device" TOVAN_MODULE_SUFFIX;

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The device's name of a module file name, or empty for a file that is no device module.
std::string deviceName(const std::string& file) {
    const std::string prefix = PREFIX;
    // The length test catches a prefix and suffix that overlap: with .so as the module suffix,
    // tovan_device.so matches both by sharing one underscore, but its 15 characters are fewer than
    // 6 + 10, and the subtraction below would wrap.
    if (file.compare(0, prefix.size(), prefix) != 0 || !endsWith(file, SUFFIX) ||
        file.size() <= prefix.size() + std::string(SUFFIX).size()) {
        return "";
    }
    // For tovan_signal_device.so, 22 - 6 - 10 leaves the 6 characters of signal.
    return file.substr(prefix.size(), file.size() - prefix.size() - std::string(SUFFIX).size());
}

// A limit that is missing arrives as JSON null and becomes empty text; the number 0.5 becomes the
// text 0.5.
std::string numberText(const nlohmann::json& value) {
    return value.is_number() ? value.dump() : "";
}

// The description of the module at path, copied before the module is unloaded; empty when it
// does not load or describe itself.
std::string describe(const std::string& path) {
    void* const module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        return "";
    }
    using Describe = const char* (*)();
    const auto function = reinterpret_cast<Describe>(dlsym(module, "describeDevice"));
    const char* const text = function != nullptr ? function() : nullptr;
    std::string copied = text != nullptr ? text : "";
    dlclose(module);
    return copied;
}

bool parse(const std::string& text, CatalogEntry& entry) {
    // With exceptions turned off, malformed or empty text gives a discarded value, which is no
    // object and so fails the next test.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("options") || !json["options"].is_array()) {
        return false;
    }
    entry.description = json.value("description", "");
    // A missing key counts as none; any other text means that the device has this direction.
    entry.hasInput = json.value("input", "none") != "none";
    entry.hasOutput = json.value("output", "none") != "none";
    for (const nlohmann::json& each : json["options"]) {
        if (!each.is_object()) {
            // The entry may be partly filled by now, so the caller must drop it on false.
            return false;
        }
        CatalogOption option;
        option.name = each.value("name", "");
        option.type = each.value("type", "");
        option.min = numberText(each.value("min", nlohmann::json()));
        option.max = numberText(each.value("max", nlohmann::json()));
        option.choices = each.value("choices", std::vector<std::string>{});
        option.defaultValue = each.value("default", "");
        option.help = each.value("help", "");
        entry.options.push_back(std::move(option));
    }
    return true;
}

} // namespace

// The pointer leads into options, so it holds only while the entry lives and its options stay
// unchanged. Of two options with one name, the first is found.
const CatalogOption* CatalogEntry::option(const std::string& optionName) const {
    for (const CatalogOption& each : options) {
        if (each.name == optionName) {
            return &each;
        }
    }
    return nullptr;
}

std::string DeviceCatalog::installedFolder() {
    Dl_info info{};
    // The address of a function in this module makes dladdr name this module's file, not the
    // application's.
    if (dladdr(reinterpret_cast<void*>(&DeviceCatalog::installedFolder), &info) == 0 ||
        info.dli_fname == nullptr) {
        return "";
    }
    std::string module = info.dli_fname;
    const std::size_t slash = module.rfind('/');
    const std::string own = slash == std::string::npos ? "." : module.substr(0, slash);
    return own + "/" + TOVAN_PLUGINS_FROM_MODULE;
}

std::vector<CatalogEntry> DeviceCatalog::list() const {
    std::vector<std::string> files;
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(folder.c_str()), closedir);
    if (directory == nullptr) {
        return {};
    }
    while (const dirent* const found = readdir(directory.get())) {
        files.emplace_back(found->d_name);
    }
    // readdir promises no order; sorting keeps the list and the text of find's error steady.
    std::sort(files.begin(), files.end());
    std::vector<CatalogEntry> entries;
    for (const std::string& file : files) {
        CatalogEntry entry;
        entry.name = deviceName(file);
        if (entry.name.empty() || entry.name == "soapy") {
            continue;
        }
        entry.path = folder + "/" + file;
        if (parse(describe(entry.path), entry)) {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

CatalogEntry DeviceCatalog::find(const std::string& name) const {
    std::string known;
    for (CatalogEntry& entry : list()) {
        if (entry.name == name) {
            return entry;
        }
        known += (known.empty() ? "" : ", ") + entry.name;
    }
    throw std::runtime_error("tovan has no device '" + name + "' (it has " +
                             (known.empty() ? std::string("none") : known) + ")");
}

std::string DeviceCatalog::converterPath() const {
    // This name lacks the _device ending, so list does not take the converter for a device.
    return folder + "/tovan_numeric_converter" TOVAN_MODULE_SUFFIX;
}

} // namespace tovansoapy
