#pragma once
// The microphone permission check, run at launch and before every
// recording: when the user refuses the microphone, say how to allow it.
// Recording goes on either way (it then captures silence).

class QNRecorderPermission {
public:
    static constexpr const char* kRefusedEvent = "PopMicAlert";
    static constexpr const char* kAlertTitle = "无法录音";
    static constexpr const char* kAlertMessage =
        "为了正常使用Sunfall，您可以在设置-隐私-麦克风中为Sunfall开启权限";
    static constexpr const char* kAlertButton = "我知道了";

    // Asks the audio session for the microphone (where the system has such a
    // question); a refusal is logged as an analytics event and shown in an
    // alert, on the main thread.
    static void checkPermission();
};
