#!/usr/bin/env python3
"""Runs kelp against a KELP_ROOT whose kernel files change and break while it
records: cut short, emptied, lines dropped, doubled or shuffled, numbers
replaced by huge or negative ones, new device names, stray bytes, files gone
and back. Not part of `make test`: a soak for a sanitizer build.

  tests/tools/chaos.py KELP ROUNDS SEED [--screen] [--report KELP-REPORT]

Each round is one short recording (or, with --screen, 25 s of the screen in
tmux with random keys and window sizes) with random options. A round fails on
a non-zero exit, a sanitizer report, nan or inf in a line, a CPU share out of
0..100, or a data line before its header or longer than it (the version 4 NFS
lines carry one empty field more). With --report, kelp-report reads each
recording as a page and as OpenMetrics. Some rounds start with files
missing. Failing roots are kept under the work
directory, which is printed at the end.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'fixtures')
FILES = ['proc/cpuinfo', 'proc/diskstats', 'proc/loadavg', 'proc/meminfo', 'proc/net/dev',
         'proc/stat', 'proc/uptime', 'proc/vmstat', 'proc/pressure/cpu', 'proc/pressure/io',
         'proc/pressure/memory', 'proc/pressure/irq']
KEYS = list("cClmLVknNdDjtuUpPorvb.0+-hH12345aAfFgGeEiIsSwWxXyYzZ") + ['Space', 'Enter', 'Escape', 'Up']


def originals(rnd):
    o = {f: open('/' + f).read() for f in FILES if os.path.exists('/' + f)}
    o['proc/net/rpc/nfs'] = open(FIXTURES + '/nfs/client-current').read()
    o['proc/net/rpc/nfsd'] = open(FIXTURES + '/nfs/server-current').read()
    lpar = [os.path.join(d, 'lparcfg') for d, _, fs in os.walk(FIXTURES) if 'lparcfg' in fs]
    o['proc/ppc64/lparcfg'] = open(rnd.choice(lpar)).read()
    o['etc/mtab'] = open('/etc/mtab').read()
    for p in [p for p in os.listdir('/proc') if p.isdigit()][:12]:
        try:
            o['proc/%s/stat' % p] = open('/proc/%s/stat' % p).read()
            o['proc/%s/statm' % p] = open('/proc/%s/statm' % p).read()
        except OSError:
            pass
    return o


def mutate(rnd, text):
    lines = text.split('\n')
    k = rnd.randrange(12)
    if k == 0:
        return text[:rnd.randrange(len(text) + 1)]
    if k == 1:
        return ''
    if k == 2 and lines:
        del lines[rnd.randrange(len(lines))]
    if k == 3 and lines:
        i = rnd.randrange(len(lines))
        lines.insert(i, lines[i])
    if k == 4:
        rnd.shuffle(lines)
    if k in (5, 6, 7):
        odd = ['0', '-1', '18446744073709551615', '99999999999999999999999', '4294967296',
               '-9223372036854775808']
        return re.sub(r'\d+', lambda m: rnd.choice(odd + [str(int(m.group(0)) * 3 + 1)])
                      if rnd.random() < 0.3 else m.group(0), text)
    if k == 8 and lines:
        i = rnd.randrange(len(lines))
        lines.insert(i, re.sub(r'[a-z]+\d*', lambda m: m.group(0) + 'x%d' % rnd.randrange(99),
                               lines[i], count=1))
    if k == 9:
        return text.replace(' ', '', rnd.randrange(5))
    if k == 10 and lines:
        return text + '\n'.join(rnd.choice(lines) for _ in range(rnd.randrange(1, 300)))
    if k == 11:
        return ''.join(chr(rnd.randrange(1, 256)) if rnd.random() < 0.01 else c for c in text)
    return '\n'.join(lines)


def put(root, f, text):
    p = os.path.join(root, f)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p + '.tmp', 'w', encoding='latin-1', errors='replace') as fh:
        fh.write(text)
    os.rename(p + '.tmp', p)


def check(path):
    header = {}
    for n, l in enumerate(open(path, encoding='latin-1'), 1):
        f = l.rstrip('\n').split(',')
        if l.startswith('rrdtool'):
            if re.search(r'[:\s](-?nan|-?inf)(:|$)', l.rstrip('\n'), re.I):
                return 'line %d nan/inf: %s' % (n, l[:200])
            continue
        tag = f[0]
        if tag in ('AAA', 'ZZZZ', 'ERROR', 'TOP', 'UARG') or tag.startswith('BBB'):
            continue
        if re.search(r'(^|,)\s*-?(nan|inf)\s*(,|$)', l.rstrip('\n'), re.I):
            return 'line %d nan/inf: %s' % (n, l[:200])
        if len(f) > 1 and re.fullmatch(r'T\d{4,}', f[1]):
            if tag not in header:
                return 'line %d data before header: %s' % (n, l[:200])
            if len(f) > header[tag] + (tag in ('NFSCLIV4', 'NFSSVRV4')):
                return 'line %d longer than its header: %s' % (n, l[:200])
            if tag.startswith('CPU'):
                for v in f[2:]:
                    try:
                        if not 0 <= float(v) <= 100.05:
                            return 'line %d share %s: %s' % (n, v, l[:200])
                    except ValueError:
                        pass
        else:
            header[tag] = len(f)
    return ''


def main():
    args = sys.argv[1:]
    screen = '--screen' in args
    report = None
    if '--report' in args:
        report = args[args.index('--report') + 1]
        del args[args.index('--report'):args.index('--report') + 2]
    args = [a for a in args if a != '--screen']
    kelp, rounds, seed = os.path.abspath(args[0]), int(args[1]), int(args[2])
    rnd = random.Random(seed)
    work = tempfile.mkdtemp(prefix='kelp-chaos.')
    bad = 0
    for r in range(rounds):
        root, out = os.path.join(work, 'root'), os.path.join(work, 'out')
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        o = originals(rnd)
        for f, t in o.items():
            put(root, f, t)
        # Some files missing from the start, back later.
        if rnd.random() < 0.3:
            for f in rnd.sample(list(o), rnd.randrange(1, 4)):
                os.unlink(os.path.join(root, f))
        opts = ['-s', '1', '-c', str(rnd.randrange(4, 10))]
        opts += rnd.sample(['-N', '-D', '-t', '-T', '-R'], rnd.randrange(0, 4))
        if rnd.random() < 0.3:
            opts += ['-l', str(rnd.randrange(1, 5))]
        if rnd.random() < 0.4:
            names = [l.split()[2] for l in o['proc/diskstats'].splitlines() if len(l.split()) > 2]
            with open(out + '/groups', 'w') as g:
                for i in range(rnd.randrange(1, 5)):
                    pick = rnd.sample(names + ['nosuch'], min(len(names) + 1, rnd.randrange(1, 8)))
                    g.write('grp%d %s\n' % (i, ' '.join(pick)))
            opts += ['-g', out + '/groups']
        env = dict(os.environ, KELP_ROOT=root, KELPBUG1='1', KELPDEBUG='1',
                   ASAN_OPTIONS='detect_leaks=0', UBSAN_OPTIONS='print_stacktrace=1')
        stop = []

        def change():
            for _ in range(rnd.randrange(1, 3)):
                f = rnd.choice(list(o))
                x = rnd.random()
                if x < 0.1:
                    try:
                        os.unlink(os.path.join(root, f))
                    except OSError:
                        pass
                else:
                    put(root, f, o[f] if x < 0.3 else mutate(rnd, o[f]))

        def chaos():
            while not stop:
                time.sleep(rnd.uniform(0.05, 0.4))
                change()
        if screen:
            rc, err = screen_round(kelp, env, out, rnd, change,
                                   ['-s', '1'] + (opts[opts.index('-g'):] if '-g' in opts else []))
        else:
            th = threading.Thread(target=chaos)
            th.start()
            try:
                p = subprocess.run([kelp, '-F', out + '/x.kelp'] + opts, env=env, cwd=out,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=60)
                rc, err = p.returncode, p.stderr.decode('latin-1')
            except subprocess.TimeoutExpired:
                rc, err = 'timeout', ''
            stop.append(1)
            th.join()
        why = ''
        if rc == 0 and os.path.exists(out + '/x.kelp'):
            why = check(out + '/x.kelp')
            if report and '-R' not in opts:
                for extra in ([], ['--openmetrics']):
                    rp = subprocess.run([report] + extra + [out + '/x.kelp', '-o', out + '/r.out'],
                                        env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                        timeout=120)
                    e = rp.stderr.decode('latin-1')
                    if rp.returncode not in (0, 1) or 'Sanitizer' in e or 'runtime error' in e:
                        why += 'kelp-report %s exit %d: %s' % (extra, rp.returncode, e[:1500])
        if rc != 0 or 'Sanitizer' in err or 'runtime error' in err or why:
            bad += 1
            keep = os.path.join(work, 'fail%d' % r)
            shutil.copytree(root, keep)
            with open(keep + '/why.txt', 'w') as w:
                w.write('%s %s\n%s\n%s' % (rc, opts, why, err))
            print('FAIL round %d exit %s %s\n%s%s' % (r, rc, opts, why[:600], err[:600]), flush=True)
    print('seed %d: %d rounds, %d failed; work in %s' % (seed, rounds, bad, work), flush=True)
    return 1 if bad else 0


def screen_round(kelp, env, out, rnd, change, opts):
    sess = 'kelp-chaos-%d' % os.getpid()
    subprocess.run(['tmux', 'kill-session', '-t', sess], stderr=subprocess.DEVNULL)
    envs = ' '.join("%s='%s'" % (k, env[k]) for k in ('KELP_ROOT', 'KELPBUG1', 'ASAN_OPTIONS'))
    cmd = "cd '%s' && env %s '%s' %s 2>err; echo $? > rc" % (out, envs, kelp, ' '.join(opts))
    w, h = rnd.choice([(80, 24), (132, 50), (60, 15), (200, 60), (40, 10)])
    subprocess.run(['tmux', 'new-session', '-d', '-s', sess, '-x', str(w), '-y', str(h), cmd])
    end = time.time() + 25
    while time.time() < end:
        time.sleep(rnd.uniform(0.05, 0.5))
        x = rnd.random()
        if x < 0.45:
            subprocess.run(['tmux', 'send-keys', '-t', sess, rnd.choice(KEYS)], stderr=subprocess.DEVNULL)
        elif x < 0.55:
            subprocess.run(['tmux', 'resize-window', '-t', sess, '-x', str(rnd.randrange(20, 220)),
                            '-y', str(rnd.randrange(5, 70))], stderr=subprocess.DEVNULL)
        else:
            change()
    # Keys after an unknown one in the same batch are dropped: q alone, again.
    for _ in range(3):
        time.sleep(1.5)
        subprocess.run(['tmux', 'send-keys', '-t', sess, 'q'], stderr=subprocess.DEVNULL)
        if os.path.exists(out + '/rc'):
            break
    for _ in range(50):
        if os.path.exists(out + '/rc'):
            break
        time.sleep(0.1)
    rc = int(open(out + '/rc').read()) if os.path.exists(out + '/rc') else 'no exit'
    if rc == 'no exit':
        rc = 'no exit:\n' + subprocess.run(['tmux', 'capture-pane', '-p', '-t', sess],
                                           capture_output=True, text=True).stdout
    subprocess.run(['tmux', 'kill-session', '-t', sess], stderr=subprocess.DEVNULL)
    err = open(out + '/err', encoding='latin-1').read() if os.path.exists(out + '/err') else ''
    return rc, err


if __name__ == '__main__':
    sys.exit(main())
