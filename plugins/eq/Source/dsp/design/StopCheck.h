#pragma once

namespace oveq
{

// A non-owning, allocation-free "should I stop?" callback for long design loops, so a design
// thread being stopped never has to be killed. A default one never stops.
struct StopCheck
{
    bool (*function) (void*) = nullptr;
    void* context = nullptr;

    bool operator()() const { return function != nullptr && function (context); }

    // Wraps a callable that outlives the StopCheck.
    template <typename Callable>
    static StopCheck of (Callable& callable)
    {
        return {[] (void* c) { return static_cast<bool> ((*static_cast<Callable*> (c))()); },
                &callable};
    }
};

} // namespace oveq
