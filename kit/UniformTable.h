// Uniforms by table: a program's uniforms listed once as names and where
// their values come from, looked up together when the program is made and
// sent in one loop each frame, instead of a location member, a lookup line
// and a setter line per uniform.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <iterator>
#include <type_traits>

#include "kit/ShaderProgram.h"

namespace kit {

// A float uniform whose value a frame's `Values` gives.
template <class Values>
struct FloatUniform {
    const char* name;
    float (*value)(const Values&);
};

// A sampler uniform on a fixed texture unit.
struct SamplerUniform {
    const char* name;
    GLint unit;
};

// The locations of one program's table: `Count` floats and `Samplers`
// samplers. The tables themselves are static (constant lists in the
// program's owner); this keeps only locations, so nothing here allocates.
template <class Values, std::size_t Count, std::size_t Samplers>
class UniformTable {
public:
    using Floats = FloatUniform<Values>[Count];
    using SamplerList = SamplerUniform[Samplers];

    UniformTable(const Floats& floats, const SamplerList& samplers) : floats_(&floats), samplers_(&samplers)
    {
        reset();
    }

    // Once, when the program is made (it need not be bound).
    void lookUp(ShaderProgram& program)
    {
        for (std::size_t i = 0; i < Count; ++i)
            floatLoc_[i] = program.uniform((*floats_)[i].name);
        for (std::size_t i = 0; i < Samplers; ++i)
            samplerLoc_[i] = program.uniform((*samplers_)[i].name);
    }
    void reset()
    {
        for (GLint& loc : floatLoc_)
            loc = -1;
        for (GLint& loc : samplerLoc_)
            loc = -1;
    }

    // Sets every uniform of the table on the bound program; those the
    // program does not have are skipped.
    void send(const Values& values) const
    {
        for (std::size_t i = 0; i < Samplers; ++i)
            ShaderProgram::set1i(samplerLoc_[i], (*samplers_)[i].unit);
        for (std::size_t i = 0; i < Count; ++i)
            ShaderProgram::set1f(floatLoc_[i], (*floats_)[i].value(values));
    }

private:
    const Floats* floats_;
    const SamplerList* samplers_;
    GLint floatLoc_[Count];
    GLint samplerLoc_[Samplers];
};

// A uniform of any kind: `send` sets it at its location on the bound program
// from a frame's `Values` (a no-op at -1). For the passes whose uniforms are
// vectors, integers and samplers together; `member` and `unit` below make the
// usual senders.
template <class Values>
struct Uniform {
    const char* name;
    void (*send)(GLint location, const Values&);
};

// Sends the member `Member` of the values (it may be a base's): a float, an
// int, or a pair of either (vec2, ivec2).
template <class Values, auto Member>
void member(GLint location, const Values& values)
{
    const auto& v = values.*Member;
    using T = std::remove_cv_t<std::remove_reference_t<decltype(v)>>;
    if constexpr (std::is_same_v<T, float>)
        ShaderProgram::set1f(location, v);
    else if constexpr (std::is_same_v<T, int>)
        ShaderProgram::set1i(location, v);
    else if constexpr (std::is_same_v<T, float[2]>)
        ShaderProgram::set2f(location, v[0], v[1]);
    else if constexpr (std::is_same_v<T, int[2]>) {
        if (location >= 0)
            glUniform2i(location, v[0], v[1]);
    } else
        static_assert(!sizeof(T), "a float, an int or a pair of either");
}

// Sends a sampler's fixed texture unit.
template <class Values, GLint Unit>
void unit(GLint location, const Values&)
{
    ShaderProgram::set1i(location, Unit);
}

// The locations of a list of `Uniform`s, like UniformTable: the list is
// static, this keeps only locations, so nothing here allocates.
template <class Values, std::size_t Count>
class UniformList {
public:
    using List = Uniform<Values>[Count];

    explicit UniformList(const List& list) : list_(&list) { reset(); }

    // Once, when the program is made (it need not be bound).
    void lookUp(ShaderProgram& program)
    {
        for (std::size_t i = 0; i < Count; ++i)
            loc_[i] = program.uniform((*list_)[i].name);
    }
    void reset()
    {
        for (GLint& loc : loc_)
            loc = -1;
    }
    // Sets every uniform of the list on the bound program.
    void send(const Values& values) const
    {
        for (std::size_t i = 0; i < Count; ++i)
            (*list_)[i].send(loc_[i], values);
    }
    // The location of entry i, for a sender that binds conditionally.
    GLint location(std::size_t i) const { return loc_[i]; }

private:
    const List* list_;
    GLint loc_[Count];
};

}  // namespace kit
