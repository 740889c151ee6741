#pragma once
// What the registration needs of the program around it: whether an anatomical document is open
// (it resets the fit and skips the mask's smoothing) and a place to store the transformation it
// found. The application implements it; without a host nothing is stored.

#include "core/Geometry.h"

class RegistrationHost {
public:
    virtual ~RegistrationHost() = default;
    virtual bool hasAnatomicalDocument() const = 0;
    virtual void storeRegistrationMatrix(const C3dMatrix& matrix) = 0;
    // Told once at the end of an alignment whether the user stopped it.
    virtual void alignmentEnded(bool /*aborted*/) {}
};

// Not owned; nullptr removes the host.
void setRegistrationHost(RegistrationHost* host);
RegistrationHost* registrationHost();
