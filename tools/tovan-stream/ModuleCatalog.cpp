/*
 * Lists the modules on the search path and classifies them by the factory functions they export,
 * without calling a factory. survey() takes each entry from examine() and adds a short name only
 * if the search leads from that name back to the same path. examine() keeps the module loaded just
 * for its own call, so what it learns is copied into the entry.
 */
#include "ModuleCatalog.hpp"

#include "DeviceDescriptionReader.hpp"
#include "ModuleFile.hpp"

#include <bravok/BkException.hpp>
#include <tovandevkit/DeviceDescription.hpp>

namespace tovanstream {

namespace {

std::string kindOf(const ModuleFile& module) {
    const bool device = module.function("createDevice") != nullptr;
    const bool converter = module.function("createConverter") != nullptr;
    if (device && converter) {
        return "device and converter";
    }
    return device ? "device" : converter ? "converter" : "no plug-in";
}

} // namespace

std::vector<ModuleEntry> ModuleCatalog::survey(const PluginSearchPath& search) {
    std::vector<ModuleEntry> entries;
    for (const std::string& path : search.modules()) {
        entries.push_back(examine(path));
        // The reference holds until the next push_back, which comes only in the next round.
        ModuleEntry& entry = entries.back();
        if (entry.kind == "not loadable" || entry.kind == "no plug-in") {
            continue;
        }
        // A module with both factories is named as a device.
        const PluginKind kind =
            entry.kind == "converter" ? PluginKind::CONVERTER : PluginKind::DEVICE;
        const std::string name = PluginSearchPath::shortName(path, kind);
        try {
            if (search.find(name, kind) == path) {
                entry.name = name;
            }
        } catch (const bravok::BkException&) {
            // Not found by its own name: the path is what names it.
        }
    }
    return entries;
}

ModuleEntry ModuleCatalog::examine(const std::string& path) {
    ModuleEntry entry;
    entry.path = path;
    const ModuleFile module(path);
    if (!module.isLoaded()) {
        entry.kind = "not loadable";
        entry.failure = module.failure();
        return entry;
    }
    entry.kind = kindOf(module);
    const auto describe = reinterpret_cast<tovandevkit::DescribeDeviceFcn>(
        module.function(tovandevkit::DESCRIBE_DEVICE_FCN));
    // A module with only the converter factory is not asked, even if it exports a description.
    if (describe == nullptr || entry.kind == "converter") {
        return entry;
    }
    // The text is the module's: it is read before the module is unloaded.
    const char* const text = describe();
    try {
        entry.description = DeviceDescriptionReader::read(text != nullptr ? text : "").description;
    } catch (const bravok::BkException& error) {
        // The kind set above stays, so an unreadable description does not hide the device.
        entry.failure = error.getMessage();
    }
    return entry;
}

} // namespace tovanstream
