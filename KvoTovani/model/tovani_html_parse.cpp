#include "model/tovani_html_parse.h"

#include <algorithm>
#include <csetjmp>
#include <vector>

namespace KvoTovani {

// Memory handed out in blocks and freed all at once; a request past the
// budget jumps back out of the parser, which holds nothing else (it is C
// and allocates only here).
struct ParsedHtml::Arena {
    std::size_t budget = 0;
    std::size_t used = 0;
    std::vector<std::unique_ptr<std::max_align_t[]>> blocks;
    std::byte* next = nullptr;
    std::size_t left = 0;
    std::jmp_buf overBudget;
};

namespace {

constexpr std::size_t arenaBlockBytes = 256 * 1024;

void* allocateInArena(void* userdata, std::size_t size)
{
    auto* arena = static_cast<ParsedHtml::Arena*>(userdata);
    constexpr std::size_t align = alignof(std::max_align_t);
    size = std::max<std::size_t>(align, (size + align - 1) / align * align);
    if (size > arena->budget - arena->used)
        std::longjmp(arena->overBudget, 1);
    arena->used += size;
    if (size > arena->left) {
        const std::size_t units =
            (std::max(size, arenaBlockBytes) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
        // Left uninitialised: the parser writes what it reads.
        arena->blocks.emplace_back(new std::max_align_t[units]);
        arena->next = reinterpret_cast<std::byte*>(arena->blocks.back().get());
        arena->left = units * sizeof(std::max_align_t);
    }
    void* memory = arena->next;
    arena->next += size;
    arena->left -= size;
    return memory;
}

// Freed with the arena.
void keepInArena(void*, void*) {}

}  // namespace

ParsedHtml::ParsedHtml(std::unique_ptr<Arena> arena) : m_arena(std::move(arena)) {}

ParsedHtml::~ParsedHtml() = default;

std::unique_ptr<ParsedHtml> ParsedHtml::parse(const QByteArray& utf8, std::size_t maxBytes)
{
    auto arena = std::make_unique<Arena>();
    arena->budget = maxBytes;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = allocateInArena;
    options.deallocator = keepInArena;
    options.userdata = arena.get();
    // Parse errors are only recorded, at a cost; a fragment ignores them.
    options.max_errors = 0;
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    if (setjmp(arena->overBudget) != 0)
        return nullptr;
    const GumboOutput* output = gumbo_parse_with_options(&options, utf8.constData(), std::size_t(utf8.size()));
    std::unique_ptr<ParsedHtml> parsed(new ParsedHtml(std::move(arena)));
    parsed->m_output = output;
    return parsed;
}

const GumboNode& ParsedHtml::root() const
{
    return *m_output->root;
}

}  // namespace KvoTovani
