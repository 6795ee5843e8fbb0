#pragma once

#include <cerrno>
#include <cstdint>

// The agreement by which plug-ins of different authors read each other's buffers and records.
//
// The library moves tovanplugin::IDataBuffer, IPropertyInfo and ICustomInfo pointers without
// looking inside them. A device plug-in and a converter plug-in that both follow this devkit make
// every buffer as a tovandevkit::ISampleBuffer, every property record as a
// tovandevkit::IValueProperty and every custom event as a tovandevkit::CustomRecord. Each
// extension inherits singly from its plug-in interface, so the pointer the library hands on is
// also the extension's pointer, and a static_cast turns it back without run-time type
// information (which is not reliable across modules loaded separately).
//
// That cast is sound only on an object that really is the extension: a device may be paired with
// any converter, and a converter with any device, so a reader must first tell a devkit object
// from any other. What a reader may do with an object of another module is only what its plug-in
// interface allows: call its operations. Reading memory around it (a tag before its name, the
// bytes of its vtable) is undefined behaviour for an object of another layout; the name of a
// property is the option's name and the count of a buffer is its count, so neither can carry a
// tag; and a registry of live devkit objects would have to live where every module reaches it,
// while each module of a header-only devkit has its own copy of every static.
//
// So the reader asks the object, through the one operation that the plug-in interface already
// has and that has no side effect: getName() of a property record, getCount() of a buffer,
// getType() of a custom event (the marked operation). The question and the answer travel in
// errno, the one per-thread value that every module of the process shares through the C
// runtime (which the modules that exchange objects share anyway, see below):
//
//   1. the reader keeps errno, sets it to MARK_QUESTION and calls the marked operation;
//   2. the marked operation of a devkit object, final in the extension so that no devkit object
//      can lack it, sees the question and, on its way out, sets errno to its answer: a flag, a
//      fingerprint of its own address and the CONTRACT_VERSION of the devkit it was built with;
//   3. the reader takes the answer, gives errno back its old value, and casts only when the
//      answer carries the fingerprint of the very object it asked and a version it can read.
//
// An object of another module answers nothing (errno stays the question, or holds whatever error
// the call left), and the reader refuses it: OptionReader with "<area>:unreadableOption", the
// read...() helpers with "<area>:unreadableBuffer", "<area>:unreadableProperty" or
// "<area>:unreadableCustomEvent". A module built against a devkit before this mark answers nothing
// either, and so does a devkit module whose C runtime is not the reader's: both are refused the
// same way, never misread. No call reads anything the interface did not hand out. The fingerprint
// keeps a foreign object whose marked operation happens to call that of a devkit object from
// passing for it (22 bits of the address: the two would have to match by a one in four million
// chance); beyond that, a module would have to write the answer on purpose to pass for a devkit
// object. The errno a reader finds is the errno it leaves; a marked operation changes errno only
// when it is asked, and costs one read of errno otherwise.
//
// Versions. CONTRACT_VERSION rises whenever a slot is added to ISampleBuffer or IValueProperty
// (or a new element type or value type is defined). A later version only appends slots after the
// existing ones and never changes what an existing slot means, and the question, the answer and
// the marked operations never change. So a reader reads any object whose version is its own or
// later, through the slots it knows. It also reads an older object back to
// OLDEST_READABLE_VERSION, but calls a slot only when the version that the object answered has
// it: the devkit's readers do that for the reader (describeSamples() gives a buffer of version 2,
// which says nothing about its samples, as unknown time, one channel and no flags). An object
// older than OLDEST_READABLE_VERSION is refused.
//
//   version 2: the mark; ISampleBuffer with count, element type and samples; IValueProperty.
//   version 3: ISampleBuffer appends the description of its samples (SampleDescription.hpp):
//              time of the first sample, sample rate, channel count, gap, end and overflow flags.
//   version 4: ISampleBuffer appends shareSamples(), by which a reader keeps a buffer's samples
//              past its own hold without copying them, and its flags may say that the samples
//              are complex pairs (SampleFlag::COMPLEX_PAIRS; a reader of version 3 ignores the
//              flag and reads each pair as two channels).
//
// Ownership does not change: the maker's release() ends the object (a buffer whose samples are
// shared ends with the release of its last owner), so its module must stay loaded until every
// object it made has ended. Records and buffers hold no pointers into the
// other module, and modules that exchange them must share one C and C++ runtime.
namespace tovandevkit {

// Raised whenever a slot of ISampleBuffer or IValueProperty is added (see above). Version 1 had
// no mark.
constexpr unsigned int CONTRACT_VERSION = 4;
// The oldest version whose objects this devkit reads (see above).
constexpr unsigned int OLDEST_READABLE_VERSION = 2;
// The first version whose sample buffers describe their samples.
constexpr unsigned int DESCRIBED_BUFFER_VERSION = 3;
// The first version whose sample buffers may share their samples and say complex pairs.
constexpr unsigned int SHARED_BUFFER_VERSION = 4;

// The mark (see above). Fixed for every version of the devkit.
constexpr int MARK_QUESTION = 0x2E6B7631;
constexpr unsigned int MARK_ANSWER_FLAG = 0x40000000u;
constexpr unsigned int MARK_FINGERPRINT_BITS = 22;
static_assert(CONTRACT_VERSION > 0 && CONTRACT_VERSION <= 0xFFu, "the answer carries 8 bits");

// 22 bits of an object's address: the plug-in interface's pointer, as the reader holds it.
inline unsigned int markFingerprint(const void* object) noexcept {
    std::uint64_t bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object)) >> 3;
    bits ^= bits >> MARK_FINGERPRINT_BITS;
    bits ^= bits >> (2 * MARK_FINGERPRINT_BITS);
    return static_cast<unsigned int>(bits & ((1u << MARK_FINGERPRINT_BITS) - 1));
}

// The answer of the object at `object`, made with `version`: always positive, never the question.
inline int markAnswer(const void* object, unsigned int version) noexcept {
    return static_cast<int>(MARK_ANSWER_FLAG | (markFingerprint(object) << 8) | (version & 0xFFu));
}

// Held by the marked operation of every devkit object for the length of the call: answers on the
// way out when the call was a question, after anything the operation itself did to errno.
// object is the plug-in interface's pointer of the object (static_cast<const IDataBuffer*>(this)).
class MarkAnswer {
public:
    explicit MarkAnswer(const void* object) noexcept
        : object(object), asked(errno == MARK_QUESTION) {}
    MarkAnswer(const MarkAnswer&) = delete;
    MarkAnswer& operator=(const MarkAnswer&) = delete;
    ~MarkAnswer() {
        if (asked) {
            errno = markAnswer(object, CONTRACT_VERSION);
        }
    }

private:
    const void* const object;
    const bool asked;
};

// Asks the object at `object` whether it is a devkit object: calls markedCall, which must call
// the object's marked operation and nothing else, and returns the version the object answered
// with, or 0 when it gave no answer of its own. errno is what it was before, also when the call
// throws (the exception then passes on).
template <typename MarkedCall>
unsigned int askMark(const void* object, MarkedCall markedCall) {
    struct KeptErrno {
        const int value = errno;
        ~KeptErrno() { errno = value; }
    } kept;
    errno = MARK_QUESTION;
    markedCall();
    const unsigned int answer = static_cast<unsigned int>(errno);
    if ((answer & 0xC0000000u) != MARK_ANSWER_FLAG ||
        ((answer >> 8) & ((1u << MARK_FINGERPRINT_BITS) - 1)) != markFingerprint(object)) {
        return 0;
    }
    return answer & 0xFFu;
}

// Whether a reader of this devkit may read an object that answered with `version`: any version
// from OLDEST_READABLE_VERSION on, later ones through the slots this version knows.
inline bool isReadableVersion(unsigned int version) noexcept {
    return version >= OLDEST_READABLE_VERSION;
}

// What one sample of an ISampleBuffer is. The values are part of the contract.
enum class ElementType : unsigned int {
    FLOAT64 = 1, // double
    FLOAT32 = 2, // float
    INT32 = 3,   // std::int32_t
    INT16 = 4,   // std::int16_t
};

// How an IValueProperty's text is meant to be read. The values are part of the contract.
enum class ValueType : unsigned int {
    TEXT = 1,
    REAL = 2,    // a decimal number with a decimal point, whatever the locale
    INTEGER = 3, // a signed decimal integer
};

template <typename T>
struct ElementTypeOf;
template <>
struct ElementTypeOf<double> {
    static constexpr ElementType value = ElementType::FLOAT64;
};
template <>
struct ElementTypeOf<float> {
    static constexpr ElementType value = ElementType::FLOAT32;
};
template <>
struct ElementTypeOf<std::int32_t> {
    static constexpr ElementType value = ElementType::INT32;
};
template <>
struct ElementTypeOf<std::int16_t> {
    static constexpr ElementType value = ElementType::INT16;
};

inline const char* elementTypeName(ElementType type) {
    switch (type) {
    case ElementType::FLOAT64:
        return "float64";
    case ElementType::FLOAT32:
        return "float32";
    case ElementType::INT32:
        return "int32";
    case ElementType::INT16:
        return "int16";
    }
    return "unknown";
}

} // namespace tovandevkit
