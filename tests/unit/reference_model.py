#!/usr/bin/env python3
"""A second, deliberately plain model of the tone engine: the scenario language of
quellet-render, the setters and the per-frame arithmetic written out one step at a time, with
the library's fmod and sin. Used to check the optimised renderer bit for bit.

    reference_model.py < scenario > samples 2> state
"""
import math
import struct
import sys

U32 = 0xFFFFFFFF


def wrap(value, bits, signed):
    value &= (1 << bits) - 1
    if signed and value >= 1 << (bits - 1):
        value -= 1 << bits
    return value


class Model:
    def __init__(self):
        self.octaveIndex = 3
        self.noteIndex = 0
        self.referencePitch = 440
        self.sampleRate = 0
        self.smoothCoef = 0.0
        self.rampLength = 0
        self.ratioTable = [0.0] * 60
        self.targetAmplitude = 0.0
        self.fadeInAmplitude = 0.0
        self.pendingPhaseStep = 0.0
        self.rampState = 0
        self.amplitude = 0.0
        self.phase = 0.0
        self.phaseStep = 0.0
        self.rampCounter = 0
        self.rampStep = 0.0
        self.rampTarget = 0.0
        self.ditherSeed = 0x12345000
        self.previousDither = 0.0

    def initPitchTables(self):
        rate = self.sampleRate
        per80 = abs(rate) // 80 * (1 if rate >= 0 else -1)  # C division truncates
        self.smoothCoef = 1.0 / float(per80) if per80 else math.inf
        x = rate * 0.015625
        rounded = math.floor(abs(x) + 0.5) * (1 if x >= 0 else -1)
        self.rampLength = rounded & U32
        self.ratioTable = [math.exp2((i - 33) / 12.0) for i in range(60)]

    def setAmplitude(self, percent):
        x = percent / 100.0
        if x == self.targetAmplitude:
            return
        self.targetAmplitude = x
        self.fadeInAmplitude = x

    def setNote(self, index):
        if self.sampleRate <= 0:
            return
        index = min(index, 59)
        step = float(self.referencePitch) * self.ratioTable[index] / float(self.sampleRate)
        if step == self.pendingPhaseStep:
            return
        self.pendingPhaseStep = step
        self.rampState = 1

    def setReferencePitch(self, hz):
        self.referencePitch = max(400, min(499, hz))
        self.setNote((self.octaveIndex * 12 + self.noteIndex) & 0xFF)

    def installStartPitch(self):
        if self.sampleRate <= 0:
            return
        step = float(self.referencePitch) * self.ratioTable[36] / float(self.sampleRate)
        if step != self.pendingPhaseStep:
            self.pendingPhaseStep = step
            self.rampState = 1

    def fadeInFromSilence(self):
        # Back from an outage of the output: from 0, a fade-in under way rescaled to start there.
        self.amplitude = 0.0
        if self.rampState == 3 and self.rampCounter != 0:
            self.rampStep = self.rampTarget / self.rampCounter

    def rampStepOnce(self):
        if self.rampCounter != 0:
            self.amplitude = self.amplitude + self.rampStep
            self.rampCounter -= 1
            if self.rampCounter == 0:
                self.amplitude = self.rampTarget
        else:
            self.amplitude = self.rampTarget

    def renderBlock(self):
        out = []
        length = float(self.rampLength)
        for _ in range(4096):
            a = self.amplitude
            g = 1.0 if a > 1.0 else (0.0 if a < 0.0 else a)
            s = math.sin(math.fmod(self.phase, 1.0) * 6.283185307179586)
            self.phase = self.phaseStep + self.phase
            self.ditherSeed = (self.ditherSeed * 134775813 + 1) & U32
            r = float(wrap(self.ditherSeed, 32, True)) * 2.3283064376228985e-10
            v = ((s * g) * 32767.0 + r) - self.previousDither
            self.previousDither = r
            out.append(int(v))  # truncation toward zero
            state = self.rampState
            if state <= 0:
                self.amplitude = (self.amplitude
                                  + (self.targetAmplitude - self.amplitude) * self.smoothCoef)
                continue
            if state == 1:
                self.rampCounter = self.rampLength
                self.rampTarget = 0.0
                self.rampStep = (0.0 - self.amplitude) / length
                self.rampState = 2
            elif state == 2:
                if self.amplitude == 0.0:
                    self.rampCounter = self.rampLength
                    self.phaseStep = self.pendingPhaseStep
                    self.rampTarget = self.fadeInAmplitude
                    self.rampStep = (self.fadeInAmplitude - self.amplitude) / length
                    self.rampState = 3
            elif state == 3:
                if self.amplitude == self.rampTarget:
                    self.rampState = 0
            self.rampStepOnce()
        return struct.pack("<4096h", *out)

    def dump(self, f):
        def g(x):
            return "%.17g" % x
        lines = [
            "octaveIndex=%d" % self.octaveIndex,
            "noteIndex=%d" % self.noteIndex,
            "referencePitch=%d" % self.referencePitch,
            "sampleRate=%d" % self.sampleRate,
            "smoothCoef=" + g(self.smoothCoef),
            "rampLength=%d" % self.rampLength,
        ]
        lines += ["ratioTable[%d]=%s" % (i, g(r)) for i, r in enumerate(self.ratioTable)]
        lines += [
            "targetAmplitude=" + g(self.targetAmplitude),
            "fadeInAmplitude=" + g(self.fadeInAmplitude),
            "pendingPhaseStep=" + g(self.pendingPhaseStep),
            "rampState=%d" % self.rampState,
            "amplitude=" + g(self.amplitude),
            "phase=" + g(self.phase),
            "phaseStep=" + g(self.phaseStep),
            "rampCounter=%d" % self.rampCounter,
            "rampStep=" + g(self.rampStep),
            "rampTarget=" + g(self.rampTarget),
            "ditherSeed=%d" % self.ditherSeed,
            "previousDither=" + g(self.previousDither),
            "rendering=0",
            "running=0",
        ]
        f.write("\n".join(lines) + "\n")


def run_scenario(text):
    """Plays a scenario; gives the samples (bytes) and the state dumps (text)."""
    import io
    m = Model()
    out, err = io.BytesIO(), io.StringIO()
    for line in text.splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        cmd, args = words[0], [int(w) for w in words[1:]]
        if cmd == "rate":
            m.sampleRate = wrap(args[0], 32, True)
            m.initPitchTables()
        elif cmd == "start":
            m.installStartPitch()
        elif cmd == "amp":
            m.setAmplitude(wrap(args[0], 16, False))
        elif cmd == "note":
            m.setNote(wrap(args[0], 8, False))
        elif cmd == "ref":
            m.setReferencePitch(wrap(args[0], 32, True))
        elif cmd == "silence":
            m.fadeInFromSilence()
        elif cmd == "render":
            for _ in range(args[0]):
                out.write(m.renderBlock())
        elif cmd == "state":
            m.dump(err)
    return out.getvalue(), err.getvalue()


def main():
    samples, state = run_scenario(sys.stdin.read())
    sys.stdout.buffer.write(samples)
    sys.stderr.write(state)


if __name__ == "__main__":
    main()
