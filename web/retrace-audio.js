// SPDX-License-Identifier: GPL-2.0-or-later
// The page's audio worklet: plays the OPL2's samples (49 716 Hz, as the
// chip makes them on the machine's time) at the audio context's rate.
//
// The page hands over each animation frame's sound in one message, so the
// queue here fills in steps and drains smoothly. What matters is how low it
// gets just before the next frame's sound arrives: that lowest level is
// kept at a small margin by nudging the resampling step by at most half a
// percent (a pitch change nobody hears), so the page's clock and the sound
// card's may differ and nothing piles up or runs dry. If the queue does run
// dry (a late frame, a stall, a pause), the output is silent until it holds
// a frame's sound again, and the margin grows; it shrinks again slowly
// while all goes well. The interpolation is a four-point cubic (Catmull-Rom).
class OplPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions || {};
    const ms = (v) => Math.round(v * (o.chipRate || 49716) / 1000);
    this.chipRate = o.chipRate || 49716;
    this.step = this.chipRate / sampleRate;
    this.start = ms(o.startMs || 20);      // what the queue holds before it plays
    this.margin = ms(o.marginMs || 10);    // the lowest level aimed at
    this.minMargin = ms(o.minMarginMs || 4);
    this.maxMargin = ms(40);
    this.growBy = ms(2);
    this.size = 1 << 16;                   // over a second of sound
    this.queue = new Float32Array(this.size);
    this.read = 0;                         // position of the next sample to play (whole part)
    this.frac = 0;                         // and its fraction
    this.write = 0;                        // samples put into the queue so far
    this.lastIndex = 0;                    // the chip's index of the sample after the newest
    this.origin = 0;                       // the page's clock at the machine's time 0
    this.playing = false;
    this.nudge = 0;
    this.low = Infinity;                   // the lowest level over this half second
    this.windowEnd = 0;
    this.calmSince = 0;
    this.underruns = 0;
    this.reportAt = 0;
    this.port.onmessage = (e) => this.receive(e.data);
  }

  receive(m) {
    if (m.clear) { this.read = this.write; this.frac = 0; this.playing = false; return; }
    const s = m.samples;
    if (this.write - this.read + s.length > this.size - 4) {
      // Far behind: start again from this frame's sound.
      this.read = this.write; this.frac = 0; this.playing = false;
    }
    const q = this.queue, mask = this.size - 1;
    for (let i = 0; i < s.length; i++) q[(this.write + i) & mask] = s[i] / 32768;
    this.write += s.length;
    this.lastIndex = m.first + s.length;
    this.origin = m.origin;
  }

  steer() {
    // Once every half second: bring the lowest level to the margin within
    // about a second.
    if (this.low !== Infinity) {
      const error = this.low - this.margin;
      this.nudge = Math.max(-0.005, Math.min(0.005, error / this.chipRate));
      if (error > this.start) {
        // A burst after a stall: what is too much goes at once.
        this.read += error - this.start; this.frac = 0;
      }
    }
    this.low = Infinity;
    if (currentTime - this.calmSince > 5 && this.margin > this.minMargin) {
      this.margin = Math.max(this.minMargin, this.margin - this.growBy / 2);
      this.calmSince = currentTime;
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const mask = this.size - 1, q = this.queue;
    const fill = this.write - this.read;
    if (!this.playing && fill >= this.margin + this.start) { this.playing = true; this.low = Infinity; }
    const heard = this.lastIndex - fill + this.frac;
    let n = 0;
    if (this.playing) {
      if (fill < this.low) this.low = fill;
      if (currentTime >= this.windowEnd) { this.windowEnd = currentTime + 0.5; this.steer(); }
      const step = this.step * (1 + this.nudge);
      let read = this.read, frac = this.frac;
      const write = this.write;
      // The four samples around the position: a sliding window.
      let a = q[(read - 1) & mask], b = q[read & mask], c = q[(read + 1) & mask], d = q[(read + 2) & mask];
      for (; n < out.length && write - read >= 3; n++) {
        const t = frac;
        out[n] = b + 0.5 * t * (c - a + t * (2 * a - 5 * b + 4 * c - d + t * (3 * (b - c) + d - a)));
        frac += step;
        while (frac >= 1) {
          frac -= 1;
          read++;
          a = b; b = c; c = d; d = q[(read + 2) & mask];
        }
      }
      this.read = read; this.frac = frac;
      if (n < out.length) {
        this.playing = false;
        this.underruns++;
        this.margin = Math.min(this.maxMargin, this.margin + this.growBy);
        this.calmSince = currentTime;
      }
    }
    for (; n < out.length; n++) out[n] = 0;
    if (currentTime >= this.reportAt) {
      // The sample heard at the start of this block, and when that is.
      this.reportAt = currentTime + 0.25;
      this.port.postMessage({
        playing: this.playing, underruns: this.underruns, time: currentTime, sample: heard, origin: this.origin,
        fill: fill, marginMs: this.margin * 1000 / this.chipRate,
      });
    }
    return true;
  }
}

registerProcessor("retrace-opl", OplPlayer);
