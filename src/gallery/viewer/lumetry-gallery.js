/* Opens the thumbnails of a Lumetry gallery in PhotoSwipe: swipe, pinch zoom and the keyboard,
   with the focus kept inside the viewer and given back to the thumbnail on close. Where this
   does not run, each thumbnail is still a plain link to its medium copy. */
(function () {
  'use strict';
  if (typeof window.PhotoSwipeLightbox !== 'function' || typeof window.PhotoSwipe !== 'function') {
    return;
  }
  var still = window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  var lightbox = new window.PhotoSwipeLightbox({
    gallery: '.gallery',
    children: 'a',
    pswpModule: window.PhotoSwipe,
    showHideAnimationType: still ? 'none' : 'zoom',
    showAnimationDuration: still ? 0 : 333,
    hideAnimationDuration: still ? 0 : 333,
    zoomAnimationDuration: still ? 0 : 333,
    returnFocus: true,
    trapFocus: true
  });
  lightbox.init();
}());
