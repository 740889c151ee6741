#pragma once
// The subject's neurofeedback display and the letter decoder as the run loop serves them once per
// volume. The main window holds each as a pointer that is null while its window is closed.

#include <QImage>

// The display's feedback-type choices; exactly one is active.
enum class FeedbackType { Thermometer, TimeCoursePlot, PongS1, PongS2, DelayedFeedback };

class NeurofeedbackDisplay {
public:
    virtual ~NeurofeedbackDisplay() = default;
    virtual FeedbackType feedbackType() const = 0;
    // The display as it is shown now (saved as the volume's feedback image).
    virtual QImage displayImage() const = 0;
    // The Pong value and target level of the current volume.
    virtual float pongValue() const = 0;
    virtual int targetLevel() const = 0;
    virtual void repaintDisplay() = 0;
    // Enables the classifier-output source only while the real-time classifier predicts.
    virtual void updateSVMOutputOption() = 0;
    // The per-volume step of delayed feedback.
    virtual void checkDelayedFeedback() = 0;
    // The display's maximum percent signal change of ROI 1, 2 or 3 (roi 0 to 2), which ROI files carry.
    virtual float feedbackMaximum(int roi) const = 0;
    // Takes the three maxima over from the display's document (nothing without a document).
    virtual void loadMaxPSCValues() = 0;
};

class LetterDecoderDisplay {
public:
    virtual ~LetterDecoderDisplay() = default;
    // The decoder's per-volume step.
    virtual void processRealTimeTR() = 0;
    virtual QImage displayImage() const = 0;
};
