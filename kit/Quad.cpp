#include "kit/Quad.h"

#include "kit/FeedbackCheck.h"

namespace kit {

bool Quad::create()
{
    if (vao_)
        return true;
    static const float kVertices[6 * 5] = {
        0.f, 0.f, -1.f, -1.f, 0.f,  // u v x y z
        1.f, 0.f, 1.f,  -1.f, 0.f,  //
        0.f, 1.f, -1.f, 1.f,  0.f,  //
        0.f, 1.f, -1.f, 1.f,  0.f,  //
        1.f, 0.f, 1.f,  -1.f, 0.f,  //
        1.f, 1.f, 1.f,  1.f,  0.f,
    };
    glGenVertexArrays(1, &vao_);
    glGenVertexArrays(1, &tileVao_);
    glGenBuffers(1, &vbo_);
    if (!vao_ || !tileVao_ || !vbo_) {
        release();
        return false;
    }
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void Quad::release()
{
    if (vao_) {
        glDeleteVertexArrays(1, &vao_);
        vao_ = 0;
    }
    if (tileVao_) {
        glDeleteVertexArrays(1, &tileVao_);
        tileVao_ = 0;
    }
    if (vbo_) {
        glDeleteBuffers(1, &vbo_);
        vbo_ = 0;
    }
}

template <typename Draw>
void Quad::gated(DrawGate::Kind kind, Draw draw) const
{
    if (gate_ && !gate_->admit(kind))
        return;
    draw();
    if (gate_)
        gate_->drawn();
}

void Quad::draw() const
{
    if (!vao_)
        return;
    glBindVertexArray(vao_);
    checkDrawFeedback();
    gated(DrawGate::Kind::Quad, [] { glDrawArrays(GL_TRIANGLES, 0, 6); });
    glBindVertexArray(0);
}

void Quad::drawInstanced(int instances) const
{
    if (!vao_ || instances <= 0)
        return;
    glBindVertexArray(vao_);
    checkDrawFeedback();
    gated(DrawGate::Kind::Instanced, [instances] { glDrawArraysInstanced(GL_TRIANGLES, 0, 6, instances); });
    glBindVertexArray(0);
}

void Quad::drawTiles(int tiles) const
{
    if (!tileVao_ || tiles <= 0)
        return;
    glBindVertexArray(tileVao_);
    checkDrawFeedback();
    gated(DrawGate::Kind::Tiles, [tiles] { glDrawArrays(GL_TRIANGLES, 0, 6 * tiles); });
    glBindVertexArray(0);
}

}  // namespace kit
