#pragma once
// UndoTestFixture: an UndoTestInstance with two parameters ("Gain" id 1, "Tone" id 2) created
// like the host creates it, a temporary folder for its history file, helpers to write and read
// that file, and the tree's ids. TearDown drains the undo writer thread, so no test leaves file
// work behind.
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/core/tests/support/TemporaryFolder.h"
#include "protocol/ParameterNotifications.h"
#include "support/InstanceTestFixture.h"
#include "support/UndoTestInstance.h"
#include "undo/PluginUndoHistory.h"

class UndoTestFixture : public InstanceTestFixture
{
protected:
    using Bytes = std::vector<uint8_t>;

    void SetUp() override
    {
        InstanceTestFixture::SetUp();
        path = folder / "history.undo";
        instance = makeInstance();
    }
    void TearDown() override
    {
        history = nullptr;
        instance = nullptr;
        PluginUndoHistory::stopWriterThread();
        InstanceTestFixture::TearDown();
    }
    base::core::SmartPtr<UndoTestInstance> makeInstance()
    {
        base::core::SmartPtr<UndoTestInstance> made(
            new UndoTestInstance(&host(), 1, newInstance()->getPlugin()));
        made->scriptedParameters = {{0, 1, "Gain", 0.5, 0.5}, {1, 2, "Tone", 0.0, 0.0}};
        createInstance(*made);
        return made;
    }
    void writeFile(const Bytes& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    Bytes readFile()
    {
        PluginUndoHistory::stopWriterThread();
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<int32_t> ids()
    {
        std::vector<int32_t> result;
        std::function<void(PluginUndoState*)> walk = [&](PluginUndoState* s) {
            result.push_back(s->id);
            for (const auto& c : s->children)
                walk(c.get());
        };
        for (const auto& root : history->getRootStates())
            walk(root.get());
        return result;
    }
    // Opens the history of the instance (as initUndoHistory does).
    PluginUndoHistory* open()
    {
        instance->initUndoHistory(base::core::String(path.c_str()));
        history = base::core::SmartPtr<PluginUndoHistory>(instance->getUndoHistory());
        return history.get();
    }
    // The engine's part of an undo: the values the instance now knows (announced one by one
    // or with the next full update) reach the plug-in.
    void engineAppliesUndoValues()
    {
        for (auto& parameter : instance->scriptedParameters) {
            auto known = instance->lastKnown();
            if (known.count(parameter.id) != 0)
                parameter.value = known[parameter.id];
        }
    }
    // Gain and Tone as the plug-in has them.
    std::vector<double> values() { return {instance->value(1), instance->value(2)}; }
    bool restore(int32_t id)
    {
        base::core::String error;
        const bool ok = instance->restoreUndoState(id, error);
        engineAppliesUndoValues();
        return ok;
    }
    // The "user" moves one parameter: a gesture around one edit, then the quiet time passes.
    void userEdit(uint32_t id, double value)
    {
        instance->beginGesture(id);
        instance->edit(id, value);
        instance->endGesture(id);
        clock.advanceMillis(400);
        history->onIdle();
    }

    zelvor_test::TemporaryFolder folder;
    std::string path;
    base::core::SmartPtr<UndoTestInstance> instance;
    base::core::SmartPtr<PluginUndoHistory> history;
};
