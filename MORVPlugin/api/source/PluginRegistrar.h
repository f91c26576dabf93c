// Owns one creator and registers it in the process-wide registry.
#pragma once

namespace MORV {
class PluginCreatorBase;
}

class PluginRegistrar {
public:
    // Registers the creator under its feature id; the result is not examined.
    explicit PluginRegistrar(MORV::PluginCreatorBase* creator);
    // Deletes the creator.
    ~PluginRegistrar();

    MORV::PluginCreatorBase* GetCreator() const { return mCreator; }

private:
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    MORV::PluginCreatorBase* mCreator;
};
