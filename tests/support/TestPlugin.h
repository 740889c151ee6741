#pragma once
// A plug-in object for the run tests: starts without a word, and lets a test hook the calls of the
// run loop.

#include "pluginapi/KestrionPluginApi.h"

class TestPlugin : public RealTimePlugin {
public:
    bool initialize() override { return true; }
    bool activate() override { return true; }
    bool beforeVolumeProcessing() override {
        before();
        return true;
    }
    bool afterVolumeProcessing() override {
        after();
        return true;
    }
    bool afterRun() override {
        finished();
        return true;
    }

protected:
    virtual void before() {}
    virtual void after() {}
    virtual void finished() {}
};
