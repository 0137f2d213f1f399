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

# Deviations from equal temperament in cents, note 0 the key: Equal, Pythagorean, Meantone 1/4
# comma, Werckmeister III, Kirnberger III, Vallotti, Just (major). The engine's digits, so
# that the steps agree to the bit; the unit tests check the values against their definitions.
TEMPERAMENT_CENTS = [
    [0.0] * 12,
    [0.0, 13.685006057711924, 3.9100017307748356, -5.865002596162253, 7.820003461549671,
     -1.9550008653874178, 11.730005192324507, 1.9550008653874178, 15.640006923099342,
     5.865002596162253, -3.9100017307748356, 9.775004326937088],
    [0.0, -23.95100073653907, -6.8431430675825915, 10.264714601373887, -13.686286135165183,
     3.4215715337912957, -20.529429202747774, -3.4215715337912957, -27.372572270330366,
     -10.264714601373887, 6.8431430675825915, -17.107857668956477],
    [0.0, -9.775004326937088, -7.820003461549671, -5.865002596162253, -9.775004326937088,
     -1.9550008653874178, -11.730005192324507, -3.9100017307748356, -7.820003461549671,
     -11.730005192324507, -3.9100017307748356, -7.820003461549671],
    [0.0, -9.775004326937088, -6.8431430675825915, -5.865002596162253, -13.686286135165183,
     -1.9550008653874178, -9.776284404390347, -3.4215715337912957, -7.820003461549671,
     -10.264714601373887, -3.9100017307748356, -11.731285269777764],
    [0.0, -5.865002596162253, -3.9100017307748356, -1.9550008653874178, -7.820003461549671,
     1.9550008653874178, -7.820003461549671, -1.9550008653874178, -3.9100017307748356,
     -5.865002596162253, 0.0, -9.775004326937088],
    [0.0, 11.731285269777764, 3.9100017307748356, 15.6412870005526, -13.686286135165183,
     -1.9550008653874178, -9.776284404390347, 1.9550008653874178, 13.686286135165183,
     -15.6412870005526, 17.596287865940017, -11.731285269777764],
]

# The voices after the sine (Soft, Reed, Bright): (harmonic, amplitude) and the peak of each
# leading set of harmonics, as the engine has them.
VOICES = [
    None,
    ([(1, 1.0), (2, 0.3), (3, 0.1), (4, 0.04)],
     [1.0, 1.1364965680321104, 1.1283820906416413, 1.1017654071167813]),
    ([(1, 1.0), (3, 1.0 / 3), (5, 1.0 / 5), (7, 1.0 / 7), (9, 1.0 / 9)],
     [1.0, 0.9428090415820634, 0.9333333333333333, 0.9300882448042175, 0.9285984037697578]),
    ([(k, 1.0 / k) for k in range(1, 13)],
     [1.0, 1.299038105676658, 1.4428090415820634, 1.5272786622782193, 1.5828523861716624,
      1.6221876821375025, 1.6514927655952492, 1.6741694582161513, 1.6922377349088675,
      1.7069726002080106, 1.7192184918293303, 1.729556864903695]),
]
PEAK_MARGIN = 1.0 + 1e-12
BAND_LIMIT = 0.45


def voice_mix(voice, step):
    """The harmonics of a voice kept at `step` and their weights."""
    harmonics, peaks = VOICES[voice]
    kept = 1
    while kept < len(harmonics) and harmonics[kept][0] * step < BAND_LIMIT:
        kept += 1
    peak = peaks[kept - 1] * PEAK_MARGIN
    return [(float(k), a / peak) for k, a in harmonics[:kept]]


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
        self.temperament = 0
        self.key = 0
        self.sampleRate = 0
        self.smoothCoef = 0.0
        self.rampLength = 0
        self.ratioTable = [0.0] * 60
        self.targetAmplitude = 0.0
        self.fadeInAmplitude = 0.0
        self.pendingPhaseStep = 0.0
        self.rampState = 0
        self.pendingVoice = 0
        self.amplitude = 0.0
        self.phase = 0.0
        self.phaseStep = 0.0
        self.rampCounter = 0
        self.rampStep = 0.0
        self.rampTarget = 0.0
        self.ditherSeed = 0x12345000
        self.previousDither = 0.0
        self.voice = 0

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
        step = float(self.referencePitch) * self.noteRatio(index) / float(self.sampleRate)
        if step == self.pendingPhaseStep:
            return
        self.pendingPhaseStep = step
        self.rampState = 1

    def noteRatio(self, index):
        cents = TEMPERAMENT_CENTS[self.temperament]
        offset = cents[(index % 12 - self.key) % 12] - cents[(9 - self.key) % 12]
        return math.exp2((index - 33) / 12.0 + offset / 1200.0)

    def setTemperament(self, temperament):
        self.temperament = min(temperament, len(TEMPERAMENT_CENTS) - 1)
        self.setNote((self.octaveIndex * 12 + self.noteIndex) & 0xFF)

    def setKey(self, key):
        self.key = min(key, 11)
        self.setNote((self.octaveIndex * 12 + self.noteIndex) & 0xFF)

    def setVoice(self, voice):
        voice = min(voice, len(VOICES) - 1)
        if voice == self.pendingVoice:
            return
        self.pendingVoice = voice
        self.rampState = 1

    def setReferencePitch(self, hz):
        self.referencePitch = max(400, min(499, hz))
        self.setNote((self.octaveIndex * 12 + self.noteIndex) & 0xFF)

    def installStartPitch(self):
        if self.sampleRate <= 0:
            return
        step = float(self.referencePitch) * self.noteRatio(36) / float(self.sampleRate)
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
        mix = voice_mix(self.voice, self.phaseStep) if self.voice else None
        for _ in range(4096):
            a = self.amplitude
            g = 1.0 if a > 1.0 else (0.0 if a < 0.0 else a)
            if mix is None:
                s = math.sin(math.fmod(self.phase, 1.0) * 6.283185307179586)
            else:
                cycle = math.fmod(self.phase, 1.0)
                s = 0.0
                for k, w in mix:
                    s = s + w * math.sin(math.fmod(k * cycle, 1.0) * 6.283185307179586)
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
                    self.voice = self.pendingVoice
                    mix = voice_mix(self.voice, self.phaseStep) if self.voice else None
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
            "temperament=%d" % self.temperament,
            "key=%d" % self.key,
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
            "pendingVoice=%d" % self.pendingVoice,
            "amplitude=" + g(self.amplitude),
            "phase=" + g(self.phase),
            "phaseStep=" + g(self.phaseStep),
            "rampCounter=%d" % self.rampCounter,
            "rampStep=" + g(self.rampStep),
            "rampTarget=" + g(self.rampTarget),
            "ditherSeed=%d" % self.ditherSeed,
            "previousDither=" + g(self.previousDither),
            "voice=%d" % self.voice,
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
        elif cmd == "temperament":
            m.setTemperament(wrap(args[0], 8, False))
        elif cmd == "key":
            m.setKey(wrap(args[0], 8, False))
        elif cmd == "voice":
            m.setVoice(wrap(args[0], 8, False))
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
