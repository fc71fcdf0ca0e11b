#include "TerminalText.h"

namespace orv::tools {

namespace {

// The continuation bytes a lead byte allows first: the others would make an
// overlong form, a surrogate or a code point past U+10FFFF.
bool allowedFirstContinuation(unsigned char lead, unsigned char c)
{
    switch (lead) {
    case 0xE0: return c >= 0xA0 && c <= 0xBF;
    case 0xED: return c >= 0x80 && c <= 0x9F;
    case 0xF0: return c >= 0x90 && c <= 0xBF;
    case 0xF4: return c >= 0x80 && c <= 0x8F;
    default: return c >= 0x80 && c <= 0xBF;
    }
}

} // namespace

TerminalSafeBuffer::~TerminalSafeBuffer()
{
    escapePending();
    m_target->pubsync();
}

void TerminalSafeBuffer::escape(unsigned char c)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const char text[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
    m_target->sputn(text, 4);
}

void TerminalSafeBuffer::escapePending()
{
    for (const char c : m_pending)
        escape(static_cast<unsigned char>(c));
    m_pending.clear();
    m_missing = 0;
}

void TerminalSafeBuffer::put(unsigned char c)
{
    if (m_missing > 0) {
        const unsigned char lead = static_cast<unsigned char>(m_pending[0]);
        const bool fits = m_pending.size() == 1 ? allowedFirstContinuation(lead, c) : (c >= 0x80 && c <= 0xBF);
        if (fits) {
            m_pending += static_cast<char>(c);
            if (--m_missing == 0) {
                // U+0080 to U+009F are the C1 controls.
                if (lead == 0xC2 && static_cast<unsigned char>(m_pending[1]) <= 0x9F)
                    escapePending();
                else
                    m_target->sputn(m_pending.data(), static_cast<std::streamsize>(m_pending.size()));
                m_pending.clear();
            }
            return;
        }
        // The sequence broke off: its bytes are no text, this one may be.
        escapePending();
    }
    if (c < 0x80) {
        if (c == '\n' || (c >= 0x20 && c != 0x7F))
            m_target->sputc(static_cast<char>(c));
        else
            escape(c);
    } else if (c >= 0xC2 && c <= 0xF4) {
        m_pending.assign(1, static_cast<char>(c));
        m_missing = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    } else {
        escape(c);
    }
}

TerminalSafeBuffer::int_type TerminalSafeBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    put(static_cast<unsigned char>(traits_type::to_char_type(c)));
    return c;
}

std::streamsize TerminalSafeBuffer::xsputn(const char* data, std::streamsize size)
{
    for (std::streamsize i = 0; i < size; ++i)
        put(static_cast<unsigned char>(data[i]));
    return size;
}

// An unfinished sequence waits for its next bytes: a flush may fall inside
// a character.
int TerminalSafeBuffer::sync() { return m_target->pubsync(); }

} // namespace orv::tools
