import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../store/storage';
import {
  RECENT_PROJECTS_KEY,
  addRecentProject,
  isImagePath,
  pathFileName,
  pathFolder,
  pathStem,
  readRecentProjects,
  recentBaseName,
  removeRecentProject,
} from './recent';

describe('recent projects', () => {
  it('keeps one entry per path, newest first, at most six', () => {
    const storage = memoryStorage();
    addRecentProject('/a.pixmora', storage, 1);
    addRecentProject('/a.pixmora', storage, 2);
    expect(readRecentProjects(storage)).toEqual([{ path: '/a.pixmora', name: 'a.pixmora', at: 2 }]);
    for (let i = 1; i <= 6; i++) addRecentProject(`/p${i}.pixmora`, storage, 10 + i);
    const list = readRecentProjects(storage);
    expect(list).toHaveLength(6);
    expect(list[0].path).toBe('/p6.pixmora');
    expect(list.map((r) => r.path)).not.toContain('/a.pixmora');
    expect(addRecentProject('   ', storage)).toEqual(list);
  });

  it('normalises what it finds in storage', () => {
    const storage = memoryStorage();
    storage.setItem(
      RECENT_PROJECTS_KEY,
      JSON.stringify(['/x/Bare.pixmora', { name: 'no path' }, { path: '/y/Neg.pixmora', at: -5, name: '  ' }, '/x/Bare.pixmora', 7, '  ']),
    );
    expect(readRecentProjects(storage)).toEqual([
      { path: '/x/Bare.pixmora', name: 'Bare.pixmora', at: 0 },
      { path: '/y/Neg.pixmora', name: 'Neg.pixmora', at: 0 },
    ]);
    storage.setItem(RECENT_PROJECTS_KEY, '{broken');
    expect(readRecentProjects(storage)).toEqual([]);
    storage.setItem(RECENT_PROJECTS_KEY, JSON.stringify(Array.from({ length: 9 }, (_, i) => `/${i}`)));
    expect(readRecentProjects(storage)).toHaveLength(6);
  });

  it('removes an entry and leaves the rest', () => {
    const storage = memoryStorage();
    addRecentProject('/a', storage, 1);
    addRecentProject('/b', storage, 2);
    expect(removeRecentProject('/a', storage).map((r) => r.path)).toEqual(['/b']);
    expect(removeRecentProject('', storage).map((r) => r.path)).toEqual(['/b']);
  });
});

describe('path helpers', () => {
  it.each([
    ['/home/me/Designs/', 'Designs'],
    ['C:\\Users\\me\\Spring.pixmora', 'Spring.pixmora'],
    ['///', '///'],
  ])('the base name of %j is %j', (path, name) => expect(recentBaseName(path)).toBe(name));

  it.each([
    ['/a/Photo.JPG', true, 'Photo.JPG', 'Photo', '/a'],
    ['/a/.hidden', false, '.hidden', '.hidden', '/a'],
    ['/x.heic.txt', false, 'x.heic.txt', 'x.heic', '/'],
    ['name', false, 'name', 'name', '/'],
    ['dir.png/file', false, 'file', 'file', 'dir.png'],
  ])('%j', (path, image, file, stem, folder) => {
    expect(isImagePath(path)).toBe(image);
    expect(pathFileName(path)).toBe(file);
    expect(pathStem(path)).toBe(stem);
    expect(pathFolder(path)).toBe(folder);
  });
});
