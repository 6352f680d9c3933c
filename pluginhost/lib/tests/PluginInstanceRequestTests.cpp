// The engine's requests run on an existing instance: the instance bracket (lookup by id, state
// changes processed before the run and before the reply), the error replies of failing plug-in
// operations (whatever Exception the format throws), and each family's effect on the instance.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/core/tests/support/TemporaryFolder.h"
#include "host/PluginHost.h"
#include "protocol/AllNotifications.h"
#include "protocol/AllRequests.h"
#include "support/InstanceTestFixture.h"

using base::core::SmartPtr;
using base::core::String;
using zelvor_test::TemporaryFolder;

namespace {

using Names = std::vector<std::string>;

// Fixture for requests that name an existing instance: registered() puts an instance into the
// host's registry, request<R>() aims a request at it, and errorOf() runs a request and reads back
// its error reply.
class PluginInstanceRequestTest : public InstanceTestFixture
{
protected:
    // Creates an instance with two scripted parameters, Gain (index 0, id 10) and Pan (index 1, id
    // 11), and adds it to the host under its own id. The later tests reach it as id 1. The add is
    // expected to succeed, so registering a second instance under an id already taken would fail
    // the calling test.
    SmartPtr<TestPluginInstance> registered()
    {
        SmartPtr<TestPluginInstance> instance = newInstance();
        instance->scriptedParameters = {{0, 10, "Gain", 0.5, 0.5}, {1, 11, "Pan", 0.25, 0.5}};
        createInstance(*instance);
        EXPECT_TRUE(host().getPluginInstances().add(instance->getInstanceId(), instance.get()));
        return instance;
    }

    // Binds the request to the fixture's handler so that its replies land in the queue the tests
    // read. instanceId defaults to 1, the id the tests look the registered instance up by.
    template <class R>
    SmartPtr<R> request(int32_t instanceId = 1)
    {
        SmartPtr<R> r(new R(&handler()));
        r->_pluginInstanceId = instanceId;
        // Only requests that await a reply get an async id (7). Requests that await none keep
        // whatever id they were built with.
        if (r->awaitsReply())
            r->_asyncRequestId = 7;
        return r;
    }

    // Runs the request as the host does and returns the error text of its error reply, or
    // the empty text when it queued none.
    String errorOf(PluginHostRequest& r)
    {
        r.execute(host());
        String text;
        // Takes the whole queue, so the next check starts empty. If several error replies were
        // queued, the text of the last one is returned.
        for (const auto& response : takeQueued()) {
            if (auto* error = dynamic_cast<PluginHostErrorReply*>(response.get()))
                text = error->_errorMessage;
        }
        return text;
    }
};

TEST_F(PluginInstanceRequestTest, AnUnknownInstanceIdAnswersOnlyRequestsThatAwaitAReply)
{
    registered();
    // 99 is not a registered id, so the lookup fails before the request runs.
    SmartPtr<LoadPresetRequest> load = request<LoadPresetRequest>(99);
    load->execute(host());
    auto replies = takeQueuedOf<PluginHostErrorReply>();
    ASSERT_EQ(replies.size(), 1u);
    // The reply names the missing id and points back at the request it answers, so the engine can
    // match it to its pending call.
    EXPECT_EQ(replies[0]->_errorMessage, String("No plugin instance found with id 99"));
    EXPECT_EQ(replies[0]->_request.get(), load.get());

    // Requests that await no reply are dropped silently for any unknown id, negative or large:
    // nothing at all is queued for them.
    for (int32_t id : {-7, -1, 5000000}) {
        request<SetChannelNameRequest>(id)->execute(host());
        request<DestroyPluginInstanceRequest>(id)->execute(host());
        EXPECT_TRUE(takeQueued().empty()) << id;
    }
}

TEST_F(PluginInstanceRequestTest, ChangesBeforeAndAfterTheRunGoAheadOfTheReply)
{
    SmartPtr<TestPluginInstance> instance = registered();
    // Renames Pan to Balance and reports it, leaving a pending name change that is processed
    // before the request runs.
    instance->scripted(11)->name = "Balance";
    instance->parameterNameOrDefaultValueChanged();
    // While the preset loads, Gain (id 10) is set to 0.9, which marks a value change during the
    // run. That change is processed after the run and before the reply is queued.
    instance->presetValues = {{10, 0.9}};
    SmartPtr<LoadPresetRequest> load = request<LoadPresetRequest>();
    load->_presetPath = "/presets/a.testpreset";
    load->execute(host());
    EXPECT_EQ(takeQueuedNames(),
              (Names{"UpdateParametersNameOrDefaultValueNotification",
                     "UpdateAllParametersNotification", "LoadPresetReply"}));
}

TEST_F(PluginInstanceRequestTest, PresetFailuresOfAnyKindEndInTheErrorReply)
{
    SmartPtr<TestPluginInstance> instance = registered();
    SmartPtr<LoadPresetRequest> load = request<LoadPresetRequest>();
    load->_presetPath = "p";
    // First the format's own exception, then a plain Exception. Both are caught alike and turned
    // into "Could not load preset: " followed by the exception's message.
    instance->throwOnLoadPreset = true;
    EXPECT_EQ(errorOf(*load), String("Could not load preset: The preset is damaged"));
    instance->throwOnLoadPreset = false;
    instance->throwPlainExceptionOnLoadPreset = true;
    EXPECT_EQ(errorOf(*request<LoadPresetRequest>()),
              String("Could not load preset: The plug-in rejected the preset"));
    // The loading flag is cleared even though the load threw, so a later load is not taken for a
    // nested one.
    EXPECT_FALSE(instance->isLoadingPreset());

    TemporaryFolder folder;
    SmartPtr<SavePresetRequest> save = request<SavePresetRequest>();
    // The folders a/b do not exist yet, so the save has to make them before it fails inside the
    // plug-in.
    save->_presetPath = String((folder / "a/b/c.testpreset").c_str());
    instance->throwPlainExceptionOnSavePreset = true;
    const String failed = errorOf(*save);
    // The message names the full target path and then the plug-in's own message. The state
    // transfer is over afterwards, as checked next.
    EXPECT_EQ(failed.toUtf8(), "Could not save preset " + (folder / "a/b/c.testpreset") +
                                   ": The plug-in could not write its state");
    EXPECT_FALSE(instance->isStateTransferInProgress());

    // A file where a folder must be: the folder cannot be made.
    TemporaryFolder::writeFile(folder / "file", "x");
    SmartPtr<SavePresetRequest> blocked = request<SavePresetRequest>();
    // Here "file" is a regular file, so the folder file/sub cannot be created and the plug-in is
    // never asked to write.
    blocked->_presetPath = String((folder / "file/sub/c.testpreset").c_str());
    const std::string text = errorOf(*blocked).toUtf8();
    // rfind(prefix, 0) == 0 checks only the start of the message. The system's error text after
    // the colon differs from platform to platform.
    EXPECT_EQ(text.rfind("Could not create directory for saving preset " +
                             (folder / "file/sub/c.testpreset") + ": ",
                         0),
              0u)
        << text;
}

TEST_F(PluginInstanceRequestTest, SavingAPresetMakesItsFolderAndReplies)
{
    SmartPtr<TestPluginInstance> instance = registered();
    TemporaryFolder folder;
    SmartPtr<SavePresetRequest> save = request<SavePresetRequest>();
    // The folders x/y do not exist yet; the save creates them before it writes.
    save->_presetPath = String((folder / "x/y/z.testpreset").c_str());
    save->execute(host());
    auto replies = takeQueuedOf<SavePresetReply>();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]->_presetPath, save->_presetPath);
    // The reply repeats the request's path and carries the id of the instance that saved it.
    EXPECT_EQ(replies[0]->_instanceId, 1);
    struct stat info {};
    // stat returns 0 only if x/y now exists, and S_ISDIR confirms it is a folder rather than a
    // file.
    EXPECT_EQ(::stat((folder / "x/y").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(PluginInstanceRequestTest, ReadyToRestartRepliesWithTheNewStateOrTheFailure)
{
    SmartPtr<TestPluginInstance> instance = registered();
    // A parameter-list change cues a restart. The queued restart request is discarded, but the cue
    // stays set for the refused activation below.
    instance->parameterListChanged(false);
    instance->processStateChanges();
    takeQueued();

    // A refused activation is answered, and the handshake ends there: no new request.
    instance->refuseActivation = true;
    EXPECT_EQ(errorOf(*request<ReadyToRestartProcessingRequest>()),
              String("Could not restart processing: The plug-in refused to activate"));
    // The refusal ends the cue, so no restart is pending after the error reply.
    EXPECT_FALSE(instance->isRestartCued());

    instance->refuseActivation = false;
    instance->parameterListChanged(false);
    instance->setRealtime(false);  // inactive after the failure: applied at once
    instance->processStateChanges();
    // The new list change asks for a restart once, since the cue was cleared by the failure.
    EXPECT_EQ(takeQueuedNames(), (Names{"RequestRestartProcessingNotification"}));
    SmartPtr<ReadyToRestartProcessingRequest> ready = request<ReadyToRestartProcessingRequest>();
    ready->execute(host());
    auto queued = takeQueued();
    ASSERT_FALSE(queued.empty());
    // The reply is the last queued response; notifications raised by the restart come ahead of it.
    auto* reply = dynamic_cast<ReadyToRestartProcessingReply*>(queued.back().get());
    ASSERT_NE(reply, nullptr);
    ASSERT_TRUE(reply->_instanceState);
    EXPECT_EQ(reply->_instanceState->parameterStates.size(), 2u);
    EXPECT_TRUE(reply->_realtimeChanged);
    // The reply shares the instance's current IO state object, so the reply and the instance
    // report the same realtime value.
    EXPECT_EQ(reply->_ioState.get(), instance->getIOState().get());
    EXPECT_FALSE(reply->_ioState->realtime);
}

TEST_F(PluginInstanceRequestTest, ParameterTextConversions)
{
    registered();
    auto toText = request<ComputeParameterTextFromNormalizedValueRequest>();
    toText->_paramId = 11;
    // A negative normalized value asks for the text of the current value rather than of a given
    // one. The test format answers it with "Pan".
    toText->_normalizedValue = -1;
    toText->execute(host());
    auto texts = takeQueuedOf<ComputeParameterTextFromNormalizedValueReply>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->_text, String("Pan"));  // the current value's text
    // The reply repeats the position of the parameter in the host's list and in the plug-in's list
    // (both 1 here), along with its id.
    EXPECT_EQ(texts[0]->_paramIndex, 1);
    EXPECT_EQ(texts[0]->_pluginParamIndex, 1);
    EXPECT_EQ(texts[0]->_paramId, 11);

    // Any given value in range is answered by the test format with the fixed text "text".
    toText->_normalizedValue = 0.3;
    toText->execute(host());
    EXPECT_EQ(takeQueuedOf<ComputeParameterTextFromNormalizedValueReply>()[0]->_text,
              String("text"));

    auto unknown = request<ComputeParameterTextFromNormalizedValueRequest>();
    unknown->_paramId = -1;
    // The id is shown as an unsigned 32-bit number, so -1 appears as 4294967295 (2^32 - 1).
    EXPECT_EQ(errorOf(*unknown), String("Invalid parameter id 4294967295"));

    auto fromText = request<ComputeParameterNormalizedValueFromTextRequest>();
    fromText->_paramId = 10;
    // The test format parses any text to 0.5, so the reply is checked only for being passed
    // through.
    fromText->_value = "-3 dB";
    fromText->execute(host());
    auto values = takeQueuedOf<ComputeParameterNormalizedValueFromTextReply>();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->_normalizedValue, 0.5);

    // getPluginInstance returns the base type. The static_cast holds because registered() created
    // a TestPluginInstance under id 1.
    static_cast<TestPluginInstance*>(host().getPluginInstance(1))->throwOnTextParse = true;
    EXPECT_EQ(errorOf(*fromText),
              String("Could not parse normalized value from text: Not a number"));
}

TEST_F(PluginInstanceRequestTest, WhateverARequestsRunThrowsBecomesItsErrorReply)
{
    registered();
    auto* instance = static_cast<TestPluginInstance*>(host().getPluginInstance(1));
    // kind picks which exception the test format throws from its value-to-text call. Each case
    // must end in "Could not run <request type>: " followed by that exception's message.
    const struct
    {
        int32_t kind;
        const char* reply;
    } cases[] = {
        {1, "Could not run ComputeParameterTextFromNormalizedValueRequest: No text for that value"},
        {2, "Could not run ComputeParameterTextFromNormalizedValueRequest: text too long"},
    };
    for (const auto& c : cases) {
        instance->throwOnValueText = c.kind;
        auto toText = request<ComputeParameterTextFromNormalizedValueRequest>();
        toText->_paramId = 11;
        toText->_normalizedValue = 0.3;
        // As the host runs it: the one run that every request of every format goes through.
        toText->run();
        const auto replies = takeQueuedOf<PluginHostErrorReply>();
        ASSERT_EQ(replies.size(), 1u) << c.kind;
        EXPECT_EQ(replies[0]->_errorMessage.toUtf8(), c.reply);
        // The error reply points at the very request object that failed, not at a copy.
        EXPECT_EQ(replies[0]->_request.get(), toText.get());
    }
    instance->throwOnValueText = 0;
}

TEST_F(PluginInstanceRequestTest, ChannelValuesReachTheInstanceOnlyWhenTheyChange)
{
    SmartPtr<TestPluginInstance> instance = registered();
    auto name = request<SetChannelNameRequest>();
    name->_value = "";  // equal to the null name the instance starts with
    name->execute(host());
    auto color = request<SetChannelColorRequest>();
    color->_value = -1;  // the start value
    color->execute(host());
    auto selected = request<SetIsChannelSelectedRequest>();
    selected->_value = false;
    selected->execute(host());
    // None of the three values differs from the instance's start values, so no setter reaches the
    // instance.
    EXPECT_EQ(instance->channelSetterCalls, 0);

    name->_value = "Drums";
    name->execute(host());
    // The second "Drums" equals the stored name and is skipped. That makes two setter calls in
    // all: one for the name and one for the colour (0x00FF00 = 65280).
    name->execute(host());
    color->_value = 0x00FF00;
    color->execute(host());
    EXPECT_EQ(instance->channelSetterCalls, 2);
    EXPECT_EQ(instance->getChannelName(), String("Drums"));
    EXPECT_EQ(instance->getChannelColor(), 0x00FF00);
}

TEST_F(PluginInstanceRequestTest, ParameterRequestsFromTheApplication)
{
    SmartPtr<TestPluginInstance> instance = registered();
    // With an undo history present, an adjustment from the application is recorded as an undo
    // step.
    instance->withUndoHistory = true;
    auto adjusted = request<ParameterAdjustedFromApplicationRequest>();
    adjusted->_paramId = 10;
    adjusted->_newValue = 0.7;
    adjusted->_oldValue = 0.5;
    adjusted->execute(host());
    // One record holding the old value 0.5, while the last known value of id 10 becomes the new
    // value 0.7.
    ASSERT_EQ(instance->undoRecords.size(), 1u);
    EXPECT_EQ(instance->undoRecords[0].oldValue, 0.5);
    EXPECT_EQ(instance->lastKnown().at(10), 0.7);

    auto touch = request<BeginOrEndTouchParameterFromApplicationRequest>();
    touch->_isBegin = true;
    touch->execute(host());
    // Begin and end move the undo gesture depth up by one and back down to 0.
    EXPECT_EQ(instance->undoGestureDepth, 1);
    touch->_isBegin = false;
    touch->execute(host());
    EXPECT_EQ(instance->undoGestureDepth, 0);

    auto modulated = request<ParameterIsModulatedRequest>();
    modulated->_paramId = 11;
    modulated->_value = 0.9;
    modulated->execute(host());
    // A modulated value is stored as the last known value of id 11, like an adjustment, but
    // without an undo record.
    EXPECT_EQ(instance->lastKnown().at(11), 0.9);
    auto program = request<SetCurrentProgramRequest>();
    program->_programIndex = -4;  // no range check here: the format decides
    program->execute(host());
    EXPECT_EQ(instance->programs, (std::vector<int32_t>{-4}));
    // None of these requests queues a reply or a notification.
    EXPECT_TRUE(takeQueued().empty());
}

TEST_F(PluginInstanceRequestTest, UndoRestoreWithoutHistoryIsAnError)
{
    registered();
    auto restore = request<RestorePluginUndoStateRequest>();
    restore->_value = -2;
    // -2 is shown as unsigned 32-bit: 2^32 - 2 = 4294967294.
    EXPECT_EQ(errorOf(*restore),
              String("Could not undo or redo to state 4294967294 because the undo history is not "
                     "present"));
}

TEST_F(PluginInstanceRequestTest, UnloadShutsTheInstanceDownAndRepliesWithItsId)
{
    SmartPtr<TestPluginInstance> instance = registered();
    auto unload = request<UnloadPluginRequest>();
    unload->execute(host());
    // The window-closed notification of the shutdown comes ahead of the reply.
    EXPECT_EQ(takeQueuedNames(),
              (Names{"PluginWindowClosedNotification", "PluginUnloadedReply"}));
    EXPECT_EQ(instance->getActivationState(), PluginInstance::ShutDown);
    // Unloading also removes the instance from the host's registry, which is why the destroy that
    // follows finds nothing.
    EXPECT_EQ(host().getPluginInstance(1), nullptr);
    // A second destroy finds nothing.
    request<DestroyPluginInstanceRequest>()->execute(host());
    EXPECT_TRUE(takeQueued().empty());
}

TEST_F(PluginInstanceRequestTest, DebugActionAndRealtimeRequests)
{
    SmartPtr<TestPluginInstance> instance = registered();
    auto action = request<InvokeDebugActionPluginRequest>();
    action->_debugActionName = "simulate-mixer-control";
    action->execute(host());
    // simulate-mixer-control switches the channel access flags to 7, and the change is sent as a
    // notification.
    EXPECT_EQ(instance->getChannelAccessFlags(), 7);
    auto realtime = request<SetPluginRealtimeRequest>();
    realtime->_value = true;
    realtime->execute(host());
    // The realtime request sends its applied notification at once, without a restart. The
    // instance's applied mode is already realtime, as in the RealtimeModeChanges test.
    EXPECT_EQ(takeQueuedNames(), (Names{"SetChannelAccessFlagsNotification",
                                        "PluginRealtimeAppliedNotification"}));
}

}  // namespace
