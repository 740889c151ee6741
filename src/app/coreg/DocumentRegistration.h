#pragma once
// How the anatomical document runs the registration library: a host that hands the library's
// result to the document for the duration of one call, and the call itself, replaceable so that
// the steps around it can be tested without a full 256^3 registration.

#include "coreg/RegistrationHost.h"

#include <cstdint>
#include <functional>

class QtMendrelDoc;

// Installed for its lifetime: the registration runs with an anatomical document open and stores
// its matrix in that document's registrationMatrix. The previous host comes back afterwards.
class DocumentRegistrationHost final : public RegistrationHost {
public:
    explicit DocumentRegistrationHost(QtMendrelDoc& document);
    ~DocumentRegistrationHost() override;
    DocumentRegistrationHost(const DocumentRegistrationHost&) = delete;
    DocumentRegistrationHost& operator=(const DocumentRegistrationHost&) = delete;
    bool hasAnatomicalDocument() const override { return true; }
    void storeRegistrationMatrix(const C3dMatrix& matrix) override;
    void alignmentEnded(bool stopped) override { aborted = stopped; }
    bool aborted = false; // the user stopped the alignment

private:
    QtMendrelDoc& document;
    RegistrationHost* previous;
};

// The arguments of runMultiScaleAlignment; true unless the alignment failed.
using RegistrationCall =
    std::function<bool(uint8_t* moving, uint8_t* reference, int nx, int ny, int nz, bool useRotations, int levels,
                       int lastLevel, int maskCombinationMode, int maskSpecification, bool fmrToVmr)>;

// The call the document makes: runMultiScaleAlignment unless one is installed.
const RegistrationCall& registrationCall();

// Installs a replacement for its lifetime (tests).
class ScopedRegistrationCall {
public:
    explicit ScopedRegistrationCall(RegistrationCall call);
    ~ScopedRegistrationCall();
    ScopedRegistrationCall(const ScopedRegistrationCall&) = delete;
    ScopedRegistrationCall& operator=(const ScopedRegistrationCall&) = delete;

private:
    RegistrationCall previous;
};
